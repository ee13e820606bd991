# Fast-call round trips: normal world -> monitor -> kernel -> back.
mirel_board_bench(fast_call vasklx2)
