// The secure-storage TA store and the normal-world store. Neither has its
// back end in this build (the TA database, signed images fetched from the
// normal world), so neither has any TA: the chain of stores ends with
// TEE_ERROR_ITEM_NOT_FOUND, and no handle is ever given out.
#include <kernel/ts_store.h>

static TEE_Result no_ta_open(const TEE_UUID *uuid, struct ts_store_handle **h)
{
	(void)uuid;
	(void)h;
	return TEE_ERROR_ITEM_NOT_FOUND;
}

static TEE_Result no_handle_size(const struct ts_store_handle *h, size_t *size)
{
	(void)h;
	(void)size;
	return TEE_ERROR_BAD_STATE;
}

static TEE_Result no_handle_tag(const struct ts_store_handle *h, uint8_t *tag,
				unsigned int *tag_len)
{
	(void)h;
	(void)tag;
	(void)tag_len;
	return TEE_ERROR_BAD_STATE;
}

static TEE_Result no_handle_read(struct ts_store_handle *h, void *data_core, void *data_user,
				 size_t len)
{
	(void)h;
	(void)data_core;
	(void)data_user;
	(void)len;
	return TEE_ERROR_BAD_STATE;
}

static TEE_Result no_handle_close(struct ts_store_handle *h)
{
	(void)h;
	return TEE_ERROR_BAD_STATE;
}

// The two stores differ in their names only.
static constexpr ts_store_ops no_ta_store(const char *description)
{
	return {
		.description = description,
		.open = no_ta_open,
		.get_size = no_handle_size,
		.get_tag = no_handle_tag,
		.read = no_handle_read,
		.close = no_handle_close,
	};
}

REGISTER_TA_STORE(TS_STORE_ORDER_SECSTOR_TA) = no_ta_store("Secure Storage TA");
REGISTER_TA_STORE(TS_STORE_ORDER_REE_FS_TA) = no_ta_store("REE");
