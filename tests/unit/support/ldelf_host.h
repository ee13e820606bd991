// The loader run on the host against a model of the kernel's loader system
// calls: one store image, an address space below 4 GiB, the read-forward
// rules of the binary handle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <ldelf.h>
}

namespace ldelf_host {

struct Run {
	TEE_Result res = TEE_ERROR_GENERIC;
	ldelf_arg arg{};
	std::string log;
};

struct Store {
	TEE_UUID uuid{};
	std::vector<uint8_t> image;
	// What closing the binary answers: the store's end-of-image check.
	TEE_Result close_result = TEE_SUCCESS;
};

// Runs the loader's main entry for `asked` with `store` behind it; the
// address space lives until the next run.
Run run(const Store &store, const TEE_UUID &asked);

// Runs the loader's dump entry with the given record (after a run).
Run dump(std::vector<uint8_t> record);

// Reads user memory of the last run (the address must be mapped).
const uint8_t *user_ptr(uint64_t va);
bool is_mapped(uint64_t va, uint64_t len);

}  // namespace ldelf_host
