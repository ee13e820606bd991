// Host stand-ins for what the crypto glue needs beyond the heap fakes: the
// current thread's id and a deterministic random source for tests only.
#pragma once
#include <cstddef>
#include <cstdint>

// While off, crypto_rng_read answers TEE_ERROR_NOT_SUPPORTED, as the
// product does before a hardware generator probes.
void fake_rng_enable(bool on);
// Restarts the sequence, so runs are repeatable.
void fake_rng_seed(uint64_t seed);
// The next reads return these bytes first (a chosen nonce, say), then the
// sequence resumes.
void fake_rng_script(const uint8_t *bytes, size_t len);
