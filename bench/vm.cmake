# Switching into a user address space whose tables the cache kept, against
# one whose tables must be filled again.
mirel_board_bench(vm test)
