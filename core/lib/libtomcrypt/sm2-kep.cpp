// SM2 key exchange (GB/T 32918.3) on LibTomCrypt 1.18.2's point
// arithmetic, with SM3 and the SM2 KDF through the crypto interface.
#include "acipher_helpers.h"
#include "sm2-common.h"

#include <crypto/crypto.h>
#include <crypto/sm2-kdf.h>
#include <string.h>
#include <string_ext.h>
#include <tee_api_defines.h>

// Derives a shared key from both sides' static and ephemeral keys, with optional confirmation
// hashes. The derive function folds its own two private values into one scalar and multiplies it
// into the peer's two points, giving a shared point U. U and a hash Z of each party's identity and
// public key then feed the KDF and the confirmation hashes. Their inputs are ordered by initiator
// and responder, not by own and peer, so both sides hash the same bytes.
#define SM2_HASH_SIZE 32

namespace {

struct sm3_part {
	const uint8_t *data;
	size_t len;
};

// Hashes the parts in array order with nothing between them. The first error skips the remaining
// steps, but the context is freed either way.
TEE_Result sm3_of(const sm3_part *parts, size_t count, uint8_t out[SM2_HASH_SIZE])
{
	void *ctx = nullptr;
	TEE_Result res = crypto_hash_alloc_ctx(&ctx, TEE_ALG_SM3);

	if (res)
		return res;
	res = crypto_hash_init(ctx);
	for (size_t i = 0; !res && i < count; i++)
		res = crypto_hash_update(ctx, parts[i].data, parts[i].len);
	if (!res)
		res = crypto_hash_final(ctx, out, SM2_HASH_SIZE);
	crypto_hash_free_ctx(ctx);
	return res;
}

// x and y of a point as 64 bytes.
TEE_Result point_bytes(ecc_point *P, uint8_t out[2 * SM2_INT_SIZE])
{
	// Reads x and y alone, so P must be affine (z = 1). Each takes 32 bytes even with leading
	// zeros; a shorter form would shift the later bytes and change the hash.
	TEE_Result res = sm2_write_int(P->x, out);

	return res ? res : sm2_write_int(P->y, out + SM2_INT_SIZE);
}

// Z = SM3(ENTL || ID || a || b || xG || yG || xP || yP)
TEE_Result z_of(const ltc_ecc_set_type *dp, void *p, const uint8_t *id, size_t id_len,
		ecc_point *P, uint8_t z[SM2_HASH_SIZE])
{
	uint8_t curve[4 * SM2_INT_SIZE];
	uint8_t pub[2 * SM2_INT_SIZE];
	// Identity length in bits, big-endian: 16 bytes give 128, stored as 00 80. Two bytes hold at
	// most 65535 bits, hence the caller's limit of 8191 bytes.
	uint8_t entl[2] = { (uint8_t)(id_len * 8 >> 8), (uint8_t)(id_len * 8) };
	void *t = nullptr;
	TEE_Result res = TEE_SUCCESS;

	if (mp_init(&t))
		return TEE_ERROR_OUT_OF_MEMORY;
	// a = p - 3
	if (mp_sub_d(p, 3, t))
		res = TEE_ERROR_BAD_STATE;
	if (!res)
		res = sm2_write_int(t, curve);
	if (!res && mp_read_radix(t, dp->B, 16))
		res = TEE_ERROR_OUT_OF_MEMORY;
	if (!res)
		res = sm2_write_int(t, curve + SM2_INT_SIZE);
	if (!res && mp_read_radix(t, dp->Gx, 16))
		res = TEE_ERROR_OUT_OF_MEMORY;
	if (!res)
		res = sm2_write_int(t, curve + 2 * SM2_INT_SIZE);
	if (!res && mp_read_radix(t, dp->Gy, 16))
		res = TEE_ERROR_OUT_OF_MEMORY;
	if (!res)
		res = sm2_write_int(t, curve + 3 * SM2_INT_SIZE);
	// No return sits between mp_init and here, so t is released on failure too.
	mp_clear(t);
	if (!res)
		res = point_bytes(P, pub);
	if (res)
		return res;
	const sm3_part parts[] = {
		{ entl, sizeof(entl) }, { id, id_len }, { curve, sizeof(curve) },
		{ pub, sizeof(pub) },
	};

	return sm3_of(parts, ARRAY_SIZE(parts), z);
}

// x̄ = 2^127 + (x mod 2^127): the low half of x with its top bit set.
TEE_Result x_bar(void *x, void *out)
{
	uint8_t b[SM2_INT_SIZE];
	TEE_Result res = sm2_write_int(x, b);

	if (res)
		return res;
	// Byte 16 leads the low half. With OR instead of addition a bit already set stays set: low
	// halves of 5 and 2^127 + 5 both give 2^127 + 5.
	b[SM2_INT_SIZE / 2] |= 0x80;
	if (mp_read_unsigned_bin(out, b + SM2_INT_SIZE / 2, SM2_INT_SIZE / 2))
		return TEE_ERROR_OUT_OF_MEMORY;
	return TEE_SUCCESS;
}

}  // namespace

TEE_Result crypto_acipher_sm2_kep_derive(struct ecc_keypair *my_key,
					 struct ecc_keypair *my_eph_key,
					 struct ecc_public_key *peer_key,
					 struct ecc_public_key *peer_eph_key,
					 struct sm2_kep_parms *p)
{
	ecc_key mine = { }, mine_eph = { }, peer = { }, peer_eph = { };
	ecc_point *G = nullptr, *U = nullptr;
	void *pr = nullptr, *n = nullptr, *t = nullptr, *xb = nullptr, *t2 = nullptr;
	uint8_t za[SM2_HASH_SIZE], zb[SM2_HASH_SIZE], inner[SM2_HASH_SIZE];
	uint8_t conf[SM2_HASH_SIZE];
	uint8_t u[2 * SM2_INT_SIZE], r1[2 * SM2_INT_SIZE], r2[2 * SM2_INT_SIZE];
	uint8_t kdf_in[2 * SM2_INT_SIZE + 2 * SM2_HASH_SIZE];
	TEE_Result res = TEE_SUCCESS;
	int rc = CRYPT_OK;

	if (!my_key || !my_eph_key || !peer_key || !peer_eph_key || !p ||
	    (p->out_len && !p->out) || (!p->initiator_id && p->initiator_id_len) ||
	    (!p->responder_id && p->responder_id_len) ||
	    p->initiator_id_len > 0xFFFF / 8 || p->responder_id_len > 0xFFFF / 8)
		return TEE_ERROR_BAD_PARAMETERS;
	// A null conf_in or conf_out turns that step off. A longer buffer is accepted, but only its
	// first 32 bytes are used.
	if ((p->conf_in && p->conf_in_len < SM2_HASH_SIZE) ||
	    (p->conf_out && p->conf_out_len < SM2_HASH_SIZE))
		return TEE_ERROR_BAD_PARAMETERS;
	res = ecc_populate_ltc_private_key(&mine, my_key, TEE_ALG_SM2_KEP, nullptr);
	if (!res)
		res = ecc_populate_ltc_private_key(&mine_eph, my_eph_key, TEE_ALG_SM2_KEP, nullptr);
	if (!res)
		res = ecc_populate_ltc_public_key(&peer, peer_key, TEE_ALG_SM2_KEP, nullptr);
	if (!res)
		res = ecc_populate_ltc_public_key(&peer_eph, peer_eph_key, TEE_ALG_SM2_KEP,
						  nullptr);
	if (res)
		goto out_keys;
	if (mp_init_multi(&pr, &n, &t, &xb, &t2, NULL) != CRYPT_OK) {
		res = TEE_ERROR_OUT_OF_MEMORY;
		goto out_keys;
	}
	res = sm2_curve_numbers(mine.dp, pr, n, &G, &U);
	if (res)
		goto out;
	// Points of another curve would let the private values leak.
	if (!ltc_ecc_is_point(peer.dp, peer.pubkey.x, peer.pubkey.y) ||
	    !ltc_ecc_is_point(peer_eph.dp, peer_eph.pubkey.x, peer_eph.pubkey.y)) {
		res = TEE_ERROR_BAD_STATE;
		goto out;
	}
	// t = (d + x̄own r) mod n
	res = x_bar(mine_eph.pubkey.x, xb);
	if (res)
		goto out;
	// The peer's own scalar t' satisfies t' G = P_peer + x̄peer R_peer, so both sides arrive at
	// the same point t t' G.
	rc = mp_mulmod(xb, mine_eph.k, n, t);
	if (!rc)
		rc = mp_addmod(mine.k, t, n, t);
	// U = t (P_peer + x̄peer R_peer) = t P_peer + (t x̄peer) R_peer; h = 1
	if (!rc) {
		res = x_bar(peer_eph.pubkey.x, xb);
		if (res)
			goto out;
		// With x̄peer folded into a second scalar, one double multiplication yields U.
		rc = mp_mulmod(t, xb, n, t2);
	}
	if (!rc)
		rc = ltc_ecc_mul2add(&peer.pubkey, t, &peer_eph.pubkey, t2, U, pr);
	if (rc) {
		// A sum at infinity fails to map.
		res = sm2_ltc_result(rc);
		goto out;
	}
	res = point_bytes(U, u);
	if (res)
		goto out;
	// za and r1 belong to the initiator, zb and r2 to the responder, whichever side runs this.
	// Own-first order would give the two sides different keys.
	if (p->is_initiator) {
		res = z_of(mine.dp, pr, p->initiator_id, p->initiator_id_len, &mine.pubkey, za);
		if (!res)
			res = z_of(mine.dp, pr, p->responder_id, p->responder_id_len, &peer.pubkey,
				   zb);
		if (!res)
			res = point_bytes(&mine_eph.pubkey, r1);
		if (!res)
			res = point_bytes(&peer_eph.pubkey, r2);
	} else {
		res = z_of(mine.dp, pr, p->initiator_id, p->initiator_id_len, &peer.pubkey, za);
		if (!res)
			res = z_of(mine.dp, pr, p->responder_id, p->responder_id_len, &mine.pubkey,
				   zb);
		if (!res)
			res = point_bytes(&peer_eph.pubkey, r1);
		if (!res)
			res = point_bytes(&mine_eph.pubkey, r2);
	}
	if (res)
		goto out;
	if (p->conf_in || p->conf_out) {
		const sm3_part parts[] = {
			{ u, SM2_INT_SIZE }, { za, sizeof(za) }, { zb, sizeof(zb) },
			{ r1, sizeof(r1) }, { r2, sizeof(r2) },
		};

		// inner = SM3(xU || ZA || ZB || R1 || R2), used by both confirmation values; yU enters
		// only in the outer hash.
		res = sm3_of(parts, ARRAY_SIZE(parts), inner);
		if (res)
			goto out;
	}
	// S(flag) = SM3(flag || yU || inner): the initiator receives S(2) and
	// sends S(3), the responder the other way round. The peer's value is
	// checked before the key is written, so a failed exchange yields none.
	if (p->conf_in) {
		const uint8_t flag = p->is_initiator ? 0x02 : 0x03;
		const sm3_part parts[] = {
			{ &flag, 1 }, { u + SM2_INT_SIZE, SM2_INT_SIZE }, { inner, sizeof(inner) },
		};

		res = sm3_of(parts, ARRAY_SIZE(parts), conf);
		if (res)
			goto out;
		// Constant time, so the duration does not tell how many leading bytes matched.
		if (consttime_memcmp(conf, p->conf_in, SM2_HASH_SIZE)) {
			res = TEE_ERROR_BAD_STATE;
			goto out;
		}
	}
	// KDF input is xU || yU || ZA || ZB: 64 + 32 + 32 = 128 bytes.
	memcpy(kdf_in, u, sizeof(u));
	memcpy(kdf_in + sizeof(u), za, sizeof(za));
	memcpy(kdf_in + sizeof(u) + sizeof(za), zb, sizeof(zb));
	res = sm2_kdf(kdf_in, sizeof(kdf_in), p->out, p->out_len);
	if (res)
		goto out;
	if (p->conf_out) {
		const uint8_t flag = p->is_initiator ? 0x03 : 0x02;
		const sm3_part parts[] = {
			{ &flag, 1 }, { u + SM2_INT_SIZE, SM2_INT_SIZE }, { inner, sizeof(inner) },
		};

		res = sm3_of(parts, ARRAY_SIZE(parts), p->conf_out);
	}
// Success falls through here as well. G and U may still be null, which ltc_ecc_del_point accepts.
out:
	memzero_explicit(u, sizeof(u));
	memzero_explicit(kdf_in, sizeof(kdf_in));
	memzero_explicit(inner, sizeof(inner));
	ltc_ecc_del_point(G);
	ltc_ecc_del_point(U);
	mp_clear_multi(pr, n, t, xb, t2, NULL);
out_keys:
	ecc_key *const keys[] = { &mine, &mine_eph, &peer, &peer_eph };

	// A key whose conversion was never reached still has the null k of its initialiser and is
	// skipped.
	for (ecc_key *k : keys)
		if (k->k)
			ecc_free(k);
	return res;
}
