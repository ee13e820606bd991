# The core model's table walks and host-view syncs, against a fast call.
mirel_board_bench(mmu vasklx2)
