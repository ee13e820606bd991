# Sessions to a pseudo-TA: an invoke, and a whole open-invoke-close cycle,
# against a bare fast call.
mirel_board_bench(session vasklx2)
