# The host view's side of a page that the tables map and drop again (every
# message block's), on hand-made tables: in place against a new host
# mapping each time.
mirel_board_bench(host_view vasklx2)
