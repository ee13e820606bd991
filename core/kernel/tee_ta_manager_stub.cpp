// The session manager before any service exists (issue #12 replaces this
// file): no UUID names a service, so no session is ever opened, and every
// id a caller gives is one the owner's list does not hold.
#include <kernel/tee_ta_manager.h>

TEE_Result tee_ta_open_session(uint32_t *err, struct tee_ta_session **sess,
			       struct tee_ta_session_head *, const TEE_UUID *,
			       const TEE_Identity *, uint32_t, struct tee_ta_param *)
{
	// What the store chain answers for a UUID it has no image of.
	*err = TEE_ORIGIN_TEE;
	*sess = nullptr;
	return TEE_ERROR_ITEM_NOT_FOUND;
}

TEE_Result tee_ta_invoke_command(uint32_t *, struct tee_ta_session *, const TEE_Identity *,
				 uint32_t, uint32_t, struct tee_ta_param *)
{
	// Unreachable: no session can be got to invoke.
	return TEE_ERROR_BAD_PARAMETERS;
}

TEE_Result tee_ta_close_session(struct tee_ta_session *csess, struct tee_ta_session_head *,
				const TEE_Identity *)
{
	return csess ? TEE_ERROR_BAD_PARAMETERS : TEE_ERROR_ITEM_NOT_FOUND;
}

TEE_Result tee_ta_cancel_command(uint32_t *err, struct tee_ta_session *, const TEE_Identity *)
{
	*err = TEE_ORIGIN_TEE;
	return TEE_ERROR_BAD_PARAMETERS;
}

struct tee_ta_session *tee_ta_get_session(uint32_t, bool, struct tee_ta_session_head *)
{
	return nullptr;
}

void tee_ta_put_session(struct tee_ta_session *) {}

struct tee_ta_session *tee_ta_find_session(uint32_t, struct tee_ta_session_head *)
{
	return nullptr;
}

uint32_t tee_ta_session_id(const struct tee_ta_session *)
{
	return 0;
}
