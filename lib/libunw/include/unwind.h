// Frame-pointer unwinding of the kernel's own stacks.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <types_ext.h>

struct unwind_state_arm64 {
	uint64_t fp;
	uint64_t sp;
	uint64_t pc;
};

extern "C" {
// Steps to the caller's frame. Fails, leaving pc unchanged, when the frame
// record lies outside [stack, stack + stack_size) or is the outermost one;
// a corrupted chain ends the walk, it never faults.
bool unwind_stack_arm64(struct unwind_state_arm64 *state, vaddr_t stack, size_t stack_size);
// Logs "Call stack:" and the pc of every frame from state outwards.
void print_stack_arm64(struct unwind_state_arm64 *state, vaddr_t stack, size_t stack_size);
}
