# User code in the EL0 executor: null system calls and arithmetic against
# the same loops run natively.
mirel_board_bench(el0 test)
