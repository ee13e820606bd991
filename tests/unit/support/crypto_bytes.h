// Byte strings for crypto tests: hex vectors, seeded random inputs and
// uneven piece sizes for streaming.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace crypto_test {

using bytes = std::vector<uint8_t>;

inline bytes unhex(const std::string &h)
{
	bytes v;

	for (size_t i = 0; i + 1 < h.size(); i += 2)
		v.push_back((uint8_t)std::stoul(h.substr(i, 2), nullptr, 16));
	return v;
}

inline bytes str(const char *s)
{
	return bytes(s, s + strlen(s));
}

inline bytes random_bytes(size_t n, unsigned int seed)
{
	std::mt19937 gen(seed);
	bytes v(n);

	for (auto &b : v)
		b = (uint8_t)gen();
	return v;
}

// Piece sizes that grow unevenly (1, 4, 13, 40, ... units), so the
// providers see pieces that start and end inside blocks. A rest shorter
// than min_tail joins the piece before it.
template <typename F>
void in_pieces(size_t len, size_t unit, F feed, size_t min_tail = 0)
{
	size_t off = 0, units = 1;

	while (off < len) {
		size_t n = std::min(units * unit, len - off);

		if (len - off - n < min_tail)
			n = len - off;
		feed(off, n);
		off += n;
		units = units * 3 + 1;
	}
}

} // namespace crypto_test
