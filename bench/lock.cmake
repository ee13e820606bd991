# Sleeping locks of the kernel against std::mutex on the same host.
mirel_board_bench(lock test)
