// The normal world driver's shared memory.
#include "shm_pool.h"

#include <cstring>

namespace sim::nw {

// Divides one stretch of memory into 4 KiB pages with a used flag each and lends them out as
// buffers found again by cookie. Both allocators take pages, zero them and file a descriptor in
// one map, and freeing follows that descriptor to clear the flags. The lock covers flags, map,
// cookie counter and scatter position; the helpers that take and give pages rely on their caller
// holding it. Reads and writes go through the descriptor's page vector, so they work alike for
// both layouts.
shm_pool::shm_pool(board &b, uint64_t base, size_t size)
	: b_(b), base_(base), npages_(size / page_size), used_(size / page_size, false)
{
}

std::optional<uint64_t> shm_pool::take_run(size_t pages)
{
	// First fit. On meeting a used page the search resumes just past it: with page 2 used and
	// three pages wanted, n goes from 0 straight to 3, since no run starting at 0, 1 or 2 can
	// succeed.
	for (size_t n = 0; n + pages <= npages_; n++) {
		size_t k = 0;

		while (k < pages && !used_[n + k])
			k++;
		if (k == pages) {
			for (k = 0; k < pages; k++)
				used_[n + k] = true;
			return base_ + n * page_size;
		}
		n += k;
	}
	return std::nullopt;
}

// Pages of a list buffer are taken a stride apart, so that they really are
// scattered and the kernel must follow the list.
std::optional<uint64_t> shm_pool::take_page_scattered()
{
	// The hint lasts between calls, so from 0 in a large pool the pages tried are 3, 6, 9. After
	// npages_ tries in vain the call fails.
	for (size_t tries = 0; tries < npages_; tries++) {
		size_t n = (scatter_hint_ + 3) % npages_;

		scatter_hint_ = n;
		if (!used_[n]) {
			used_[n] = true;
			return base_ + n * page_size;
		}
	}
	return std::nullopt;
}

void shm_pool::give_page(uint64_t pa)
{
	used_[(pa - base_) / page_size] = false;
}

std::optional<shm_buffer> shm_pool::alloc_contig(size_t size)
{
	std::lock_guard<std::mutex> g(lock_);
	// A zero size still takes one page, and 4097 bytes take two.
	size_t pages = size ? (size + page_size - 1) / page_size : 1;
	std::optional<uint64_t> pa = take_run(pages);

	if (!pa)
		return std::nullopt;
	shm_buffer buf;
	buf.cookie = next_cookie_++;
	buf.pa = *pa;
	buf.size = size;
	for (size_t n = 0; n < pages; n++)
		buf.pages.push_back(*pa + n * page_size);
	memset(ptr(*pa, pages * page_size), 0, pages * page_size);
	buffers_[buf.cookie] = buf;
	return buf;
}

std::optional<shm_buffer> shm_pool::alloc_pagelist(size_t size)
{
	constexpr size_t per_list = page_size / 8 - 1;
	std::lock_guard<std::mutex> g(lock_);
	size_t pages = size ? (size + page_size - 1) / page_size : 1;
	// Rounded up: 511 data pages need one list page, 512 need two.
	size_t lists = (pages + per_list - 1) / per_list;
	shm_buffer buf;

	buf.contiguous = false;
	buf.size = size;
	// Nothing is in the map until the end, so a failure half way must give the pages back here.
	auto undo = [&] {
		for (uint64_t p : buf.pages)
			give_page(p);
		for (uint64_t p : buf.list_pages)
			give_page(p);
	};
	for (size_t n = 0; n < pages; n++) {
		std::optional<uint64_t> p = take_page_scattered();
		if (!p) {
			undo();
			return std::nullopt;
		}
		buf.pages.push_back(*p);
	}
	for (size_t n = 0; n < lists; n++) {
		std::optional<uint64_t> p = take_page_scattered();
		if (!p) {
			undo();
			return std::nullopt;
		}
		buf.list_pages.push_back(*p);
	}
	for (size_t l = 0; l < lists; l++) {
		uint64_t *list = (uint64_t *)ptr(buf.list_pages[l], page_size);

		memset(list, 0, page_size);
		for (size_t e = 0; e < per_list && l * per_list + e < pages; e++)
			list[e] = buf.pages[l * per_list + e];
		// The last slot links to the next list page by physical address; 0 ends the chain.
		list[per_list] = l + 1 < lists ? buf.list_pages[l + 1] : 0;
	}
	for (uint64_t p : buf.pages)
		memset(ptr(p, page_size), 0, page_size);
	buf.pa = buf.list_pages[0];
	buf.cookie = next_cookie_++;
	buffers_[buf.cookie] = buf;
	return buf;
}

bool shm_pool::free(uint64_t cookie)
{
	std::lock_guard<std::mutex> g(lock_);
	auto it = buffers_.find(cookie);

	if (it == buffers_.end())
		return false;
	for (uint64_t p : it->second.pages)
		give_page(p);
	for (uint64_t p : it->second.list_pages)
		give_page(p);
	buffers_.erase(it);
	return true;
}

std::optional<shm_buffer> shm_pool::find(uint64_t cookie) const
{
	std::lock_guard<std::mutex> g(lock_);
	auto it = buffers_.find(cookie);

	if (it == buffers_.end())
		return std::nullopt;
	return it->second;
}

uint8_t *shm_pool::byte_at(const shm_buffer &buf, size_t offset)
{
	size_t page = offset / page_size;

	if (page >= buf.pages.size())
		return nullptr;
	return ptr(buf.pages[page] + offset % page_size, 1);
}

bool shm_pool::write(uint64_t cookie, size_t offset, const void *data, size_t len)
{
	std::optional<shm_buffer> buf = find(cookie);

	// Subtracting only once offset is known to be within size keeps the test from wrapping, and
	// passing it keeps byte_at() from returning null below.
	if (!buf || offset > buf->size || len > buf->size - offset)
		return false;
	for (size_t n = 0; n < len; n++)
		*byte_at(*buf, offset + n) = ((const uint8_t *)data)[n];
	return true;
}

bool shm_pool::read(uint64_t cookie, size_t offset, void *data, size_t len)
{
	std::optional<shm_buffer> buf = find(cookie);

	if (!buf || offset > buf->size || len > buf->size - offset)
		return false;
	for (size_t n = 0; n < len; n++)
		((uint8_t *)data)[n] = *byte_at(*buf, offset + n);
	return true;
}

size_t shm_pool::buffers_in_use() const
{
	std::lock_guard<std::mutex> g(lock_);
	return buffers_.size();
}

} // namespace sim::nw
