// TA stores: sources of TA images, asked in link order by UUID and read
// strictly forward from the start of an image to its end.
#pragma once
#include <scattered_array.h>
#include <stddef.h>
#include <stdint.h>
#include <tee_api_types.h>

struct ts_store_handle;

struct ts_store_ops {
	const char *description;
	TEE_Result (*open)(const TEE_UUID *uuid, struct ts_store_handle **h);
	TEE_Result (*get_size)(const struct ts_store_handle *h, size_t *size);
	// A tag identifying the image's content; *tag_len: in, the room.
	TEE_Result (*get_tag)(const struct ts_store_handle *h, uint8_t *tag,
			      unsigned int *tag_len);
	// The next len bytes into a kernel and/or a user buffer (both null: skip).
	TEE_Result (*read)(struct ts_store_handle *h, void *data_core, void *data_user,
			   size_t len);
	// Ends the handle and answers the store's end-of-image check: an image
	// whose check did not pass (a digest, a compressed length) must not run.
	TEE_Result (*close)(struct ts_store_handle *h);
};

#define user_ta_store_ops ts_store_ops

// Stores in the order they are asked.
#define TS_STORE_ORDER_EARLY_TA 10
#define TS_STORE_ORDER_SECSTOR_TA 20
#define TS_STORE_ORDER_REE_FS_TA 30

#define REGISTER_TA_STORE(order) \
	SCATTERED_ARRAY_DEFINE_ITEM_ORDERED(ta_stores, order, struct ts_store_ops)

#define TA_STORES_FOREACH(op) SCATTERED_ARRAY_FOREACH(op, ta_stores, struct ts_store_ops)
