// The normal world driver's shared memory: pages of its DDR handed out as
// contiguous buffers or as page lists, each named by a cookie of its own.
#pragma once
#include "../board/board.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sim::nw {

struct shm_buffer {
	uint64_t cookie = 0;
	uint64_t pa = 0;		// first byte (contiguous) or the first list page
	size_t size = 0;
	bool contiguous = true;
	std::vector<uint64_t> pages;	// data pages
	std::vector<uint64_t> list_pages;
};

class shm_pool {
public:
	static constexpr size_t page_size = 4096;

	shm_pool(board &b, uint64_t base, size_t size);

	// A buffer of physically consecutive pages.
	std::optional<shm_buffer> alloc_contig(size_t size);
	// A buffer of scattered pages described by a page list (511 entries
	// and a next-page link per list page).
	std::optional<shm_buffer> alloc_pagelist(size_t size);
	bool free(uint64_t cookie);
	std::optional<shm_buffer> find(uint64_t cookie) const;

	// The normal world's view of its memory.
	uint8_t *ptr(uint64_t pa, size_t len) { return b_.phys(pa, len); }
	bool write(uint64_t cookie, size_t offset, const void *data, size_t len);
	bool read(uint64_t cookie, size_t offset, void *data, size_t len);
	size_t buffers_in_use() const;

private:
	std::optional<uint64_t> take_run(size_t pages);
	std::optional<uint64_t> take_page_scattered();
	void give_page(uint64_t pa);
	uint8_t *byte_at(const shm_buffer &buf, size_t offset);

	board &b_;
	uint64_t base_;
	size_t npages_;
	mutable std::mutex lock_;
	std::vector<bool> used_;
	std::map<uint64_t, shm_buffer> buffers_;
	uint64_t next_cookie_ = 0x5a000001;
	size_t scatter_hint_ = 0;
};

} // namespace sim::nw
