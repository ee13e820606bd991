// What the crypto interface costs over LibTomCrypt called directly
// (SHA-256, AES-128-CTR), and what the Mbed TLS math binding costs or saves
// against LibTomCrypt's stock libtommath descriptor (RSA-2048 private-key
// operations). Prints "ratio crypto.sha256_1m.iface_vs_ltc",
// "ratio crypto.aes128ctr_1m.iface_vs_ltc" and
// "ratio crypto.rsa2048_sign.mbedtls_vs_ltm" (each: first time / second).
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <crypto/crypto.h>
#include <tee_api_defines.h>
#include <tomcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> buffer(size_t n)
{
	std::vector<uint8_t> v(n);

	for (size_t i = 0; i < n; i++)
		v[i] = (uint8_t)(i * 7 + 1);
	return v;
}

void sha256_iface(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0));
	uint8_t digest[32];
	void *ctx = nullptr;

	if (crypto_hash_alloc_ctx(&ctx, TEE_ALG_SHA256))
		std::abort();
	for (auto _ : state) {
		crypto_hash_init(ctx);
		crypto_hash_update(ctx, data.data(), data.size());
		crypto_hash_final(ctx, digest, sizeof(digest));
		benchmark::DoNotOptimize(digest);
	}
	crypto_hash_free_ctx(ctx);
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sha256_ltc(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0));
	const struct ltc_hash_descriptor *d = &hash_descriptor[find_hash("sha256")];
	uint8_t digest[32];
	hash_state hs;

	for (auto _ : state) {
		d->init(&hs);
		d->process(&hs, data.data(), data.size());
		d->done(&hs, digest);
		benchmark::DoNotOptimize(digest);
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

const uint8_t aes_key[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
const uint8_t aes_iv[16] = { 0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
			     0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff };

void aes_ctr_iface(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0)), out(data.size());
	void *ctx = nullptr;

	if (crypto_cipher_alloc_ctx(&ctx, TEE_ALG_AES_CTR))
		std::abort();
	for (auto _ : state) {
		crypto_cipher_init(ctx, TEE_MODE_ENCRYPT, aes_key, 16, nullptr, 0, aes_iv, 16);
		crypto_cipher_update(ctx, TEE_MODE_ENCRYPT, true, data.data(), data.size(),
				     out.data());
		crypto_cipher_final(ctx);
		benchmark::DoNotOptimize(out.data());
	}
	crypto_cipher_free_ctx(ctx);
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

void aes_ctr_ltc(benchmark::State &state)
{
	std::vector<uint8_t> data = buffer((size_t)state.range(0)), out(data.size());
	int idx = find_cipher("aes");
	symmetric_CTR ctr;

	for (auto _ : state) {
		ctr_start(idx, aes_iv, aes_key, 16, 0, CTR_COUNTER_BIG_ENDIAN, &ctr);
		ctr_encrypt(data.data(), out.data(), data.size(), &ctr);
		ctr_done(&ctr);
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One RSA-2048 key, made under the Mbed TLS binding and carried to the
// libtommath descriptor in its DER form.
ltc_math_descriptor mbedtls_binding;
std::vector<unsigned char> rsa_der;

void make_rsa_key()
{
	rsa_key key;
	unsigned long len = 4096;

	mbedtls_binding = ltc_mp;
	rsa_der.resize(len);
	if (rsa_make_key(nullptr, find_prng("prng_crypto"), 256, 65537, &key) ||
	    rsa_export(rsa_der.data(), &len, PK_PRIVATE, &key))
		std::abort();
	rsa_der.resize(len);
	rsa_free(&key);
}

void rsa_private(benchmark::State &state, const ltc_math_descriptor &desc)
{
	std::vector<unsigned char> in(256, 0x42), out(256);
	rsa_key key;

	ltc_mp = desc;
	in[0] = 0;
	if (rsa_import(rsa_der.data(), rsa_der.size(), &key))
		std::abort();
	for (auto _ : state) {
		unsigned long out_len = out.size();

		if (rsa_exptmod(in.data(), in.size(), out.data(), &out_len, PK_PRIVATE, &key))
			std::abort();
		benchmark::DoNotOptimize(out.data());
	}
	rsa_free(&key);
	ltc_mp = mbedtls_binding;
}

void rsa_mbedtls(benchmark::State &state) { rsa_private(state, mbedtls_binding); }
void rsa_ltm(benchmark::State &state) { rsa_private(state, ltm_desc); }

BENCHMARK(sha256_iface)->Name("crypto.sha256/iface")->Arg(4096)->Arg(1 << 20);
BENCHMARK(sha256_ltc)->Name("crypto.sha256/ltc")->Arg(4096)->Arg(1 << 20);
BENCHMARK(aes_ctr_iface)->Name("crypto.aes128ctr/iface")->Arg(4096)->Arg(1 << 20);
BENCHMARK(aes_ctr_ltc)->Name("crypto.aes128ctr/ltc")->Arg(4096)->Arg(1 << 20);
BENCHMARK(rsa_mbedtls)->Name("crypto.rsa2048_sign/mbedtls")->Unit(benchmark::kMillisecond);
BENCHMARK(rsa_ltm)->Name("crypto.rsa2048_sign/ltm")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	if (crypto_init())
		return 1;
	make_rsa_key();
	return bench::run_with_ratios(argc, argv, {
		{ "crypto.sha256_1m.iface_vs_ltc", "crypto.sha256/iface/1048576",
		  "crypto.sha256/ltc/1048576" },
		{ "crypto.aes128ctr_1m.iface_vs_ltc", "crypto.aes128ctr/iface/1048576",
		  "crypto.aes128ctr/ltc/1048576" },
		{ "crypto.rsa2048_sign.mbedtls_vs_ltm", "crypto.rsa2048_sign/mbedtls",
		  "crypto.rsa2048_sign/ltm" },
	});
}
