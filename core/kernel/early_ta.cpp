// The early-TA store: TAs compiled into the kernel image, first in the
// chain of stores.
#include <initcall.h>
#include <kernel/embedded_ts.h>
#include <string.h>
#include <trace.h>

// Searches the built-in images one by one for a UUID, the first match winning, and hands the one
// found to the embedded_ts functions, which do the opening and reading for the store registered
// here. An initcall also logs each image.
const struct embedded_ts *find_early_ta(const TEE_UUID *uuid)
{
	const struct embedded_ts *ts;

	for_each_early_ta(ts)
		if (!memcmp(&ts->uuid, uuid, sizeof(*uuid)))
			return ts;
	return NULL;
}

static TEE_Result early_ta_open(const TEE_UUID *uuid, struct ts_store_handle **h)
{
	const struct embedded_ts *ts = find_early_ta(uuid);

	// This status means that the UUID is absent from this store, unlike an error from emb_ts_open.
	if (!ts)
		return TEE_ERROR_ITEM_NOT_FOUND;
	return emb_ts_open(ts, h);
}

REGISTER_TA_STORE(TS_STORE_ORDER_EARLY_TA) = {
	.description = "early TA",
	.open = early_ta_open,
	.get_size = emb_ts_get_size,
	.get_tag = emb_ts_get_tag,
	.read = emb_ts_read,
	.close = emb_ts_close,
};

static TEE_Result early_ta_init(void)
{
	const struct embedded_ts *ts;

	for_each_early_ta(ts)
		DMSG("Early TA %08x stored %u bytes, uncompressed %u", ts->uuid.timeLow, ts->size,
		     ts->uncompressed_size);
	return TEE_SUCCESS;
}
initcall(early_ta_init);
