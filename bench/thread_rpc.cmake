# A standard call that suspends for one RPC, against a bare fast call.
mirel_board_bench(thread_rpc test)
