// "device.pta": lists the UUIDs of the services that ask the normal world to
// enumerate them as devices on its TEE bus.
#include <kernel/embedded_ts.h>
#include <kernel/pseudo_ta.h>
#include <pta_device.h>
#include <string.h>
#include <tee/uuid.h>
#include <trace.h>

// Answers two commands that differ only in the flag a service must carry to be listed. Both walk
// the registered services once, write each matching UUID that fits and count those that don't, so
// a caller can ask for the size first and then fetch the list.
static constexpr size_t uuid_octets = 16;

struct device_list {
	uint8_t *buf;
	size_t blen;
	size_t needed;
};

static void add_device(struct device_list *l, const TEE_UUID *uuid, uint32_t flags,
		       uint32_t rflags)
{
	// A service claiming both flags appears in neither list.
	if ((flags & TA_FLAG_DEVICE_ENUM) && (flags & TA_FLAG_DEVICE_ENUM_SUPP)) {
		EMSG("device.pta: skipping TA %pUl, inconsistent flags", uuid);
		return;
	}
	if (!(flags & rflags))
		return;
	// With a buffer of 20 bytes and two matches, the first is written and the second only counted,
	// so needed ends at 32.
	if (l->needed + uuid_octets <= l->blen)
		tee_uuid_to_octets(l->buf + l->needed, uuid);
	l->needed += uuid_octets;
}

// The pseudo-TAs, then the early TAs; user TAs of the other stores are
// never listed.
static TEE_Result get_devices(uint32_t types, TEE_Param params[TEE_NUM_PARAMS],
			      uint32_t rflags)
{
	const struct pseudo_ta_head *pta = NULL;
	const struct embedded_ts *ts = NULL;
	struct device_list l = { };

	if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_NONE,
				     TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	// A null buffer of size zero is accepted as a size query.
	if (!params[0].memref.buffer && params[0].memref.size)
		return TEE_ERROR_BAD_PARAMETERS;
	l.buf = (uint8_t *)params[0].memref.buffer;
	l.blen = params[0].memref.size;

	SCATTERED_ARRAY_FOREACH(pta, pseudo_tas, struct pseudo_ta_head) {
		// A pseudo-TA without this callback is judged by its flags alone.
		if (pta->ask_for_enumeration && !pta->ask_for_enumeration())
			continue;
		add_device(&l, &pta->uuid, pta->flags, rflags);
	}
	for_each_early_ta(ts)
		add_device(&l, &ts->uuid, ts->flags, rflags);

	// The size is reported even when the buffer is too short.
	params[0].memref.size = l.needed;
	return l.needed > l.blen ? TEE_ERROR_SHORT_BUFFER : TEE_SUCCESS;
}

static TEE_Result invoke_command(void *, uint32_t cmd_id, uint32_t types,
				 TEE_Param params[TEE_NUM_PARAMS])
{
	switch (cmd_id) {
	case PTA_CMD_GET_DEVICES:
		return get_devices(types, params, TA_FLAG_DEVICE_ENUM);
	case PTA_CMD_GET_DEVICES_SUPP:
		return get_devices(types, params, TA_FLAG_DEVICE_ENUM_SUPP);
	default:
		return TEE_ERROR_NOT_IMPLEMENTED;
	}
}

pseudo_ta_register(device, .uuid = PTA_DEVICE_UUID, .name = "device.pta",
		   .flags = PTA_DEFAULT_FLAGS, .invoke_command_entry_point = invoke_command);
