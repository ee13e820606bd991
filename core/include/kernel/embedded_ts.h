// Images compiled into the kernel (early TAs), stored plain or as one zlib
// stream, and the store operations that read them.
#pragma once
#include <kernel/ts_store.h>
#include <scattered_array.h>
#include <stdint.h>
#include <tee_api_types.h>

struct embedded_ts {
	uint32_t flags;
	TEE_UUID uuid;
	uint32_t size;              // bytes stored
	uint32_t uncompressed_size; // 0: stored plain
	const uint8_t *ts;
};

// An early TA record, as the packing tool writes them.
#define EARLY_TA_DEFINE() SCATTERED_ARRAY_DEFINE_ITEM(early_tas, struct embedded_ts)
#define for_each_early_ta(_ts) SCATTERED_ARRAY_FOREACH(_ts, early_tas, struct embedded_ts)

extern "C" {
const struct embedded_ts *find_early_ta(const TEE_UUID *uuid);

// A handle over one image.
TEE_Result emb_ts_open(const struct embedded_ts *ts, struct ts_store_handle **h);
TEE_Result emb_ts_get_size(const struct ts_store_handle *h, size_t *size);
TEE_Result emb_ts_get_tag(const struct ts_store_handle *h, uint8_t *tag, unsigned int *tag_len);
TEE_Result emb_ts_read(struct ts_store_handle *h, void *data_core, void *data_user, size_t len);
TEE_Result emb_ts_close(struct ts_store_handle *h);
}
