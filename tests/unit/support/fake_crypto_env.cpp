// Host stand-ins for the crypto glue (fake_crypto_env.h): each host thread
// is a kernel thread of its own, numbered from 0 in order of first use.
#include "fake_crypto_env.h"

#include <atomic>
#include <deque>
#include <crypto/crypto.h>
#include <kernel/thread.h>

namespace {
std::atomic<short int> next_id{0};
thread_local short int this_id = -1;
bool rng_on = true;
uint64_t rng_state = 0x9e3779b97f4a7c15ULL;
std::deque<uint8_t> scripted;

// SplitMix64: deterministic and good enough to draw key material in tests.
uint64_t next_random()
{
	uint64_t z = (rng_state += 0x9e3779b97f4a7c15ULL);

	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
	return z ^ (z >> 31);
}
}  // namespace

void fake_rng_enable(bool on) { rng_on = on; }
void fake_rng_seed(uint64_t seed) { rng_state = seed; }
void fake_rng_script(const uint8_t *bytes, size_t len) { scripted.assign(bytes, bytes + len); }

extern "C" {

short int thread_get_id(void)
{
	if (this_id < 0)
		this_id = next_id++;
	return this_id;
}

bool crypto_rng_hw_is_registered(void) { return rng_on; }

TEE_Result crypto_rng_read(void *buf, size_t len)
{
	uint8_t *p = (uint8_t *)buf;

	if (!rng_on)
		return TEE_ERROR_NOT_SUPPORTED;
	for (size_t i = 0; i < len; i++) {
		if (!scripted.empty()) {
			p[i] = scripted.front();
			scripted.pop_front();
		} else {
			p[i] = (uint8_t)next_random();
		}
	}
	return TEE_SUCCESS;
}

}  // extern "C"
