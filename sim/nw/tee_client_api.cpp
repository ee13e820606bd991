// The GlobalPlatform TEE Client API over the driver model: operations become
// message blocks in the driver's pool, answers are copied back into them.
#include "tee_client_api.h"

#include "driver.h"

#include <mirel_smc.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sim::nw {
namespace {
// Turns client API calls into kernel messages and the replies back into API results. An open or
// invoke builds a message, converts the operation's parameters into it, sends it on the context's
// core, and copies outputs back before the borrowed pool buffers are freed. Shared memory is
// backed by pool pages registered with the kernel under their pool cookie, which later parameters
// use as a reference. A driver must be attached before a context is initialized. Sessions and
// shared memory hold their context by pointer, so it must stay in place while they are used.
std::atomic<driver *> device{ nullptr };
} // namespace

void teec_attach_device(driver *d)
{
	device.store(d);
}
} // namespace sim::nw

namespace {

using sim::nw::driver;
using sim::nw::message;

constexpr uint64_t meta_value_attr = MIREL_MSG_ATTR_META | MIREL_MSG_ATTR_TYPE_VALUE_INPUT;

// What one call lent the kernel: the pool buffers of its temporary
// references, given back when the call ends.
struct lent {
	driver *d = nullptr;
	std::vector<uint64_t> cookies;

	// Runs on the early returns of call_with_op() too, so buffers lent for the parameters before a
	// failing one are given back.
	~lent()
	{
		for (uint64_t c : cookies)
			d->pool().free(c);
	}
};

// Packs octet 0 into the lowest byte whatever the host's byte order: octets 01 02 03 04 05 06 07
// 08 give a = 0x0807060504030201, and the last eight fill b the same way.
void uuid_to_words(const uint8_t octets[16], uint64_t *a, uint64_t *b)
{
	*a = 0;
	*b = 0;
	for (size_t n = 0; n < 8; n++) {
		*a |= (uint64_t)octets[n] << (8 * n);
		*b |= (uint64_t)octets[n + 8] << (8 * n);
	}
}

// Writes the numeric fields most significant byte first, the standard octet order of a UUID:
// timeLow 0x12345678 becomes 12 34 56 78. teec_uuid_from_string() builds the fields from octets in
// the same order.
void uuid_octets(const TEEC_UUID *u, uint8_t o[16])
{
	o[0] = u->timeLow >> 24;
	o[1] = u->timeLow >> 16;
	o[2] = u->timeLow >> 8;
	o[3] = u->timeLow;
	o[4] = u->timeMid >> 8;
	o[5] = u->timeMid;
	o[6] = u->timeHiAndVersion >> 8;
	o[7] = u->timeHiAndVersion;
	memcpy(o + 8, u->clockSeqAndNode, 8);
}

uint64_t fnv1a(const std::string &s, uint64_t h)
{
	for (unsigned char c : s)
		h = (h ^ c) * 0x100000001b3ULL;
	return h;
}

// The normal world's kernel vouches for who the client is by a UUID
// derived from the user, the group and the program, so that a TA can
// tell clients apart; a public login names nobody.
bool client_uuid(uint32_t method, const void *data, uint8_t o[16])
{
	std::string who;
	char exe[4096] = {};

	memset(o, 0, 16);
	if (method == TEEC_LOGIN_PUBLIC)
		return true;
	if (method == TEEC_LOGIN_GROUP || method == TEEC_LOGIN_GROUP_APPLICATION) {
		if (!data)
			return false;
		who = "gid=" + std::to_string(*(const uint32_t *)data);
	} else if (method == TEEC_LOGIN_USER || method == TEEC_LOGIN_USER_APPLICATION) {
		who = "uid=" + std::to_string(getuid());
	} else if (method != TEEC_LOGIN_APPLICATION) {
		return false;
	}
	if (method == TEEC_LOGIN_APPLICATION || method == TEEC_LOGIN_USER_APPLICATION ||
	    method == TEEC_LOGIN_GROUP_APPLICATION) {
		// readlink() adds no terminator; the zeroed array and the one byte held back supply it. If
		// the link cannot be read, the program counts as "?".
		if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) < 0)
			strcpy(exe, "?");
		who += ";app=" + std::string(exe);
	}
	// A group application login for group 100 running /bin/x hashes "gid=100;app=/bin/x", so the
	// same identity yields the same UUID on each call. The second pass starts from the first one's
	// result, which makes the two halves differ.
	uint64_t h0 = fnv1a(who, 0xcbf29ce484222325ULL);
	uint64_t h1 = fnv1a(who, h0);
	for (size_t n = 0; n < 8; n++) {
		o[n] = (uint8_t)(h0 >> (8 * n));
		o[n + 8] = (uint8_t)(h1 >> (8 * n));
	}
	// Puts 5 in the version nibble and binary 10 in the variant bits, so that the hash has the
	// form of a name-based UUID: 0xab in octet 6 becomes 0x5b.
	o[6] = (o[6] & 0x0f) | 0x50;
	o[8] = (o[8] & 0x3f) | 0x80;
	return true;
}

uint64_t whole_attr(const TEEC_SharedMemory *shm)
{
	switch (shm->flags & (TEEC_MEM_INPUT | TEEC_MEM_OUTPUT)) {
	case TEEC_MEM_INPUT:
		return MIREL_MSG_ATTR_TYPE_RMEM_INPUT;
	case TEEC_MEM_OUTPUT:
		return MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT;
	default:
		return MIREL_MSG_ATTR_TYPE_RMEM_INOUT;
	}
}

// Application memory registered by copy: the pool holds the kernel's view.
void shadow_in(driver *d, const TEEC_SharedMemory *shm, size_t offs, size_t len)
{
	// The block's flags decide here, not the parameter's type, so an output reference to an in-out
	// block is copied in as well. Memory that is not shadowed already lies in the pool and needs
	// no copy.
	if (shm->imp_shadowed && (shm->flags & TEEC_MEM_INPUT) && len)
		d->pool().write(shm->imp_cookie, offs, (const uint8_t *)shm->buffer + offs, len);
}

void shadow_out(driver *d, const TEEC_SharedMemory *shm, size_t offs, size_t len)
{
	if (shm->imp_shadowed && (shm->flags & TEEC_MEM_OUTPUT) && len)
		d->pool().read(shm->imp_cookie, offs, (uint8_t *)shm->buffer + offs, len);
}

TEEC_Result to_param(driver *d, TEEC_Operation *op, size_t n, mirel_msg_param *p, lent *l)
{
	uint32_t t = TEEC_PARAM_TYPE_GET(op->paramTypes, n);
	TEEC_Parameter *tp = op->params + n;
	TEEC_SharedMemory *shm = tp->memref.parent;

	memset(p, 0, sizeof(*p));
	switch (t) {
	case TEEC_NONE:
		return TEEC_SUCCESS;
	case TEEC_VALUE_INPUT:
	case TEEC_VALUE_OUTPUT:
	case TEEC_VALUE_INOUT:
		// The API's value types are used unchanged as message types, so the two numberings must
		// agree. The offsets added and subtracted for memory references below depend on the same
		// thing.
		p->attr = t;
		p->u.value.a = tp->value.a;
		p->u.value.b = tp->value.b;
		return TEEC_SUCCESS;
	case TEEC_MEMREF_TEMP_INPUT:
	case TEEC_MEMREF_TEMP_OUTPUT:
	case TEEC_MEMREF_TEMP_INOUT: {
		// Shifts the API's temporary types onto the message's tmem types in the same order:
		// TEEC_MEMREF_TEMP_INPUT, 5, becomes 9.
		p->attr = t + 4;
		p->u.tmem.size = tp->tmpref.size;
		// No bytes to lend: a null reference, which keeps its size.
		if (!tp->tmpref.buffer || !tp->tmpref.size)
			return TEEC_SUCCESS;
		// The kernel takes no bare physical addresses, so every
		// buffer goes as a page list, one page or many.
		std::optional<sim::nw::shm_buffer> b = d->pool().alloc_pagelist(tp->tmpref.size);
		if (!b)
			return TEEC_ERROR_OUT_OF_MEMORY;
		l->cookies.push_back(b->cookie);
		if (t != TEEC_MEMREF_TEMP_OUTPUT)
			d->pool().write(b->cookie, 0, tp->tmpref.buffer, tp->tmpref.size);
		p->attr |= MIREL_MSG_ATTR_NONCONTIG;
		p->u.tmem.buf_ptr = b->pa;
		p->u.tmem.shm_ref = b->cookie;
		return TEEC_SUCCESS;
	}
	case TEEC_MEMREF_WHOLE:
		if (!shm || !shm->imp_registered)
			return TEEC_ERROR_BAD_PARAMETERS;
		p->attr = whole_attr(shm);
		p->u.rmem.size = shm->size;
		p->u.rmem.shm_ref = shm->imp_cookie;
		shadow_in(d, shm, 0, shm->size);
		return TEEC_SUCCESS;
	case TEEC_MEMREF_PARTIAL_INPUT:
	case TEEC_MEMREF_PARTIAL_OUTPUT:
	case TEEC_MEMREF_PARTIAL_INOUT: {
		uint32_t need = (t == TEEC_MEMREF_PARTIAL_INPUT ? TEEC_MEM_INPUT : 0) |
				(t == TEEC_MEMREF_PARTIAL_OUTPUT ? TEEC_MEM_OUTPUT : 0) |
				(t == TEEC_MEMREF_PARTIAL_INOUT ? TEEC_MEM_INPUT | TEEC_MEM_OUTPUT : 0);

		// The block must allow each direction the reference asks for. Comparing the size with what
		// is left after the offset avoids an addition that could wrap: in a 4096-byte block,
		// offset 4000 leaves room for 96 bytes.
		if (!shm || !shm->imp_registered || (shm->flags & need) != need ||
		    tp->memref.offset > shm->size || tp->memref.size > shm->size - tp->memref.offset)
			return TEEC_ERROR_BAD_PARAMETERS;
		// Shifts the partial types onto the rmem types: TEEC_MEMREF_PARTIAL_INPUT, 0xD, becomes 5.
		p->attr = t - 8;
		p->u.rmem.offs = tp->memref.offset;
		p->u.rmem.size = tp->memref.size;
		p->u.rmem.shm_ref = shm->imp_cookie;
		shadow_in(d, shm, tp->memref.offset, tp->memref.size);
		return TEEC_SUCCESS;
	}
	default:
		return TEEC_ERROR_BAD_PARAMETERS;
	}
}

void from_param(driver *d, TEEC_Operation *op, size_t n, const mirel_msg_param *p)
{
	uint32_t t = TEEC_PARAM_TYPE_GET(op->paramTypes, n);
	TEEC_Parameter *tp = op->params + n;
	// Read through tmem for registered references too, which relies on size lying at the same
	// place in tmem and rmem. For value parameters it means nothing and goes unused.
	size_t size = (size_t)p->u.tmem.size;

	switch (t) {
	case TEEC_VALUE_OUTPUT:
	case TEEC_VALUE_INOUT:
		tp->value.a = (uint32_t)p->u.value.a;
		tp->value.b = (uint32_t)p->u.value.b;
		break;
	case TEEC_MEMREF_TEMP_OUTPUT:
	case TEEC_MEMREF_TEMP_INOUT:
		// A size above the buffer's is the one the TA needs: only
		// the size comes back then.
		if (tp->tmpref.buffer && size <= tp->tmpref.size && p->u.tmem.buf_ptr)
			d->pool().read(p->u.tmem.shm_ref, 0, tp->tmpref.buffer, size);
		tp->tmpref.size = size;
		break;
	case TEEC_MEMREF_WHOLE:
		if (tp->memref.parent->flags & TEEC_MEM_OUTPUT) {
			if (size <= tp->memref.parent->size)
				shadow_out(d, tp->memref.parent, 0, size);
			tp->memref.size = size;
		}
		break;
	case TEEC_MEMREF_PARTIAL_OUTPUT:
	case TEEC_MEMREF_PARTIAL_INOUT:
		if (size <= tp->memref.size)
			shadow_out(d, tp->memref.parent, tp->memref.offset, size);
		tp->memref.size = size;
		break;
	default:
		break;
	}
}

// One message to completion. A kernel with every thread busy is asked
// again, as the normal world's driver waits for a free thread.
TEEC_Result send(TEEC_Context *ctx, message &m, uint32_t *origin)
{
	m.hdr.num_params = (uint32_t)m.params.size();
	for (;;) {
		sim::nw::answer a = ctx->imp_driver->call_msg(ctx->imp_core, m);

		// Only the thread-limit answer is retried, and without a bound, so the caller stays here
		// for as long as the kernel has no thread free.
		if (a.ok() && a.a[0] == MIREL_SMC_RETURN_ETHREAD_LIMIT) {
			std::this_thread::yield();
			continue;
		}
		// The message's ret and ret_origin are read only after RETURN_OK. Otherwise the origin set
		// here tells call_with_op() to leave the operation's parameters as they were.
		if (!a.ok() || a.a[0] != MIREL_SMC_RETURN_OK) {
			*origin = TEEC_ORIGIN_COMMS;
			return TEEC_ERROR_COMMUNICATION;
		}
		*origin = m.hdr.ret_origin;
		return m.hdr.ret;
	}
}

void set_origin(uint32_t *returnOrigin, uint32_t origin)
{
	if (returnOrigin)
		*returnOrigin = origin;
}

// The operation's parameters into m from index base on, then the call,
// then the answers back into the operation.
TEEC_Result call_with_op(TEEC_Context *ctx, message &m, size_t base, TEEC_Operation *op,
			 uint32_t *origin)
{
	lent l;
	TEEC_Result res = TEEC_SUCCESS;

	l.d = ctx->imp_driver;
	*origin = TEEC_ORIGIN_API;
	if (op) {
		// An open session has two parameters of its own in front, so base is 2 and the operation
		// fills indexes 2 to 5; an invoke starts at 0.
		m.params.resize(base + TEEC_CONFIG_PAYLOAD_REF_COUNT);
		for (size_t n = 0; n < TEEC_CONFIG_PAYLOAD_REF_COUNT; n++) {
			res = to_param(ctx->imp_driver, op, n, &m.params[base + n], &l);
			if (res)
				return res;
		}
	}
	m.hdr.num_params = (uint32_t)m.params.size();
	res = send(ctx, m, origin);
	// Runs for error results too, as long as the message was answered; this is how a too-short
	// buffer gets the needed size back.
	if (op && *origin != TEEC_ORIGIN_COMMS)
		for (size_t n = 0; n < TEEC_CONFIG_PAYLOAD_REF_COUNT; n++)
			from_param(ctx->imp_driver, op, n, &m.params[base + n]);
	return res;
}

} // namespace

TEEC_Result TEEC_InitializeContext(const char *name, TEEC_Context *context)
{
	driver *d = sim::nw::device.load();
	std::string dev = name ? name : "mirel";
	unsigned core = 0;

	if (!context)
		return TEEC_ERROR_BAD_PARAMETERS;
	if (!d)
		return TEEC_ERROR_ITEM_NOT_FOUND;
	// Takes one or two digits after the @, so "mirel@12" picks core 12 and stoul() cannot
	// overflow; "mirel@" and "mirel@123" are not found. Whether the board has that core is not
	// checked here.
	if (dev.rfind("mirel@", 0) == 0 && dev.size() > 6 &&
	    dev.find_first_not_of("0123456789", 6) == std::string::npos && dev.size() < 9)
		core = (unsigned)std::stoul(dev.substr(6));
	else if (dev != "mirel")
		return TEEC_ERROR_ITEM_NOT_FOUND;
	context->imp_driver = d;
	context->imp_core = core;
	return TEEC_SUCCESS;
}

void TEEC_FinalizeContext(TEEC_Context *context)
{
	if (context)
		context->imp_driver = nullptr;
}

TEEC_Result TEEC_OpenSession(TEEC_Context *context, TEEC_Session *session,
			     const TEEC_UUID *destination, uint32_t connectionMethod,
			     const void *connectionData, TEEC_Operation *operation,
			     uint32_t *returnOrigin)
{
	uint8_t octets[16];
	uint32_t origin = TEEC_ORIGIN_API;
	message m;
	TEEC_Result res = TEEC_SUCCESS;

	set_origin(returnOrigin, TEEC_ORIGIN_API);
	if (!context || !context->imp_driver || !session || !destination)
		return TEEC_ERROR_BAD_PARAMETERS;
	// The two meta parameters are the TA's UUID, then the client's UUID with the login method in
	// c. The operation's own parameters follow them.
	m.params.resize(2);
	m.hdr.cmd = MIREL_MSG_CMD_OPEN_SESSION;
	m.params[0].attr = meta_value_attr;
	uuid_octets(destination, octets);
	uuid_to_words(octets, &m.params[0].u.value.a, &m.params[0].u.value.b);
	m.params[1].attr = meta_value_attr;
	if (!client_uuid(connectionMethod, connectionData, octets))
		return TEEC_ERROR_BAD_PARAMETERS;
	uuid_to_words(octets, &m.params[1].u.value.a, &m.params[1].u.value.b);
	m.params[1].u.value.c = connectionMethod;
	if (operation) {
		// With no session recorded, a cancellation requested while the open is running finds
		// nothing to cancel.
		operation->imp_session = nullptr;
		operation->started = 1;
	}
	res = call_with_op(context, m, 2, operation, &origin);
	set_origin(returnOrigin, origin);
	if (res == TEEC_SUCCESS) {
		session->imp_ctx = context;
		session->imp_session_id = m.hdr.session;
	}
	return res;
}

TEEC_Result teec_close_session_result(TEEC_Session *session)
{
	uint32_t origin = 0;
	message m;

	if (!session || !session->imp_ctx)
		return TEEC_ERROR_BAD_PARAMETERS;
	m.hdr.cmd = MIREL_MSG_CMD_CLOSE_SESSION;
	m.hdr.session = session->imp_session_id;
	return send(session->imp_ctx, m, &origin);
}

void TEEC_CloseSession(TEEC_Session *session)
{
	teec_close_session_result(session);
	if (session)
		session->imp_ctx = nullptr;
}

TEEC_Result TEEC_InvokeCommand(TEEC_Session *session, uint32_t commandID,
			       TEEC_Operation *operation, uint32_t *returnOrigin)
{
	uint32_t origin = TEEC_ORIGIN_API;
	message m;
	TEEC_Result res = TEEC_SUCCESS;

	set_origin(returnOrigin, TEEC_ORIGIN_API);
	if (!session || !session->imp_ctx || !session->imp_ctx->imp_driver)
		return TEEC_ERROR_BAD_PARAMETERS;
	m.hdr.cmd = MIREL_MSG_CMD_INVOKE_COMMAND;
	m.hdr.func = commandID;
	m.hdr.session = session->imp_session_id;
	if (operation) {
		// Published before the blocking call so that TEEC_RequestCancellation() on another thread
		// can find the session; the release store pairs with its acquire load. It is cleared when
		// the call returns, after which a cancellation request does nothing.
		__atomic_store_n(&operation->imp_session, session, __ATOMIC_RELEASE);
		operation->started = 1;
	}
	res = call_with_op(session->imp_ctx, m, 0, operation, &origin);
	if (operation)
		__atomic_store_n(&operation->imp_session, nullptr, __ATOMIC_RELEASE);
	set_origin(returnOrigin, origin);
	return res;
}

TEEC_Result teec_cancel_result(TEEC_Session *session, uint32_t cancel_id, uint32_t *origin)
{
	message m;

	*origin = TEEC_ORIGIN_API;
	if (!session || !session->imp_ctx || !session->imp_ctx->imp_driver)
		return TEEC_ERROR_BAD_PARAMETERS;
	m.hdr.cmd = MIREL_MSG_CMD_CANCEL;
	m.hdr.session = session->imp_session_id;
	m.hdr.cancel_id = cancel_id;
	return send(session->imp_ctx, m, origin);
}

void TEEC_RequestCancellation(TEEC_Operation *operation)
{
	TEEC_Session *s = operation ?
		__atomic_load_n(&operation->imp_session, __ATOMIC_ACQUIRE) : nullptr;
	uint32_t origin = 0;

	if (s)
		teec_cancel_result(s, 0, &origin);
}

namespace sim::nw {

// Describes an existing pool buffer to the kernel through a temporary page list built here,
// whatever the buffer's own layout, and names it by its pool cookie. Later rmem parameters and the
// unregister call refer to it by that same number.
TEEC_Result teec_register_cookie(driver &d, unsigned core, uint64_t cookie, uint32_t *origin)
{
	std::optional<shm_buffer> data = d.pool().find(cookie);
	constexpr size_t per_list = shm_pool::page_size / 8 - 1;
	TEEC_Context ctx = { &d, core };
	message m;
	TEEC_Result res = TEEC_SUCCESS;

	*origin = TEEC_ORIGIN_API;
	if (!data)
		return TEEC_ERROR_BAD_PARAMETERS;
	size_t lists = (data->pages.size() + per_list - 1) / per_list;
	// These list pages are consecutive, so each link is simply the next page's address. 512 data
	// pages need two: 511 entries go in the first and one in the second. Entries left over stay 0
	// from the allocation.
	std::optional<shm_buffer> list = d.pool().alloc_contig(lists * shm_pool::page_size);
	if (!list)
		return TEEC_ERROR_OUT_OF_MEMORY;
	for (size_t l = 0; l < lists; l++) {
		uint64_t *e = (uint64_t *)d.pool().ptr(list->pa + l * shm_pool::page_size,
						       shm_pool::page_size);

		for (size_t k = 0; k < per_list && l * per_list + k < data->pages.size(); k++)
			e[k] = data->pages[l * per_list + k];
		e[per_list] = l + 1 < lists ? list->pa + (l + 1) * shm_pool::page_size : 0;
	}
	m.hdr.cmd = MIREL_MSG_CMD_REGISTER_SHM;
	m.params.resize(1);
	m.params[0].attr = MIREL_MSG_ATTR_NONCONTIG | MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT;
	m.params[0].u.tmem.buf_ptr = list->pa;
	m.params[0].u.tmem.size = data->size;
	m.params[0].u.tmem.shm_ref = cookie;
	// The kernel reads the list during the call only.
	res = send(&ctx, m, origin);
	d.pool().free(list->cookie);
	return res;
}

TEEC_Result teec_unregister_cookie(driver &d, unsigned core, uint64_t cookie, uint32_t *origin)
{
	TEEC_Context ctx = { &d, core };
	message m;

	m.hdr.cmd = MIREL_MSG_CMD_UNREGISTER_SHM;
	m.params.resize(1);
	m.params[0].attr = MIREL_MSG_ATTR_TYPE_RMEM_INPUT;
	m.params[0].u.rmem.shm_ref = cookie;
	// Answered once the kernel's last user has let go; only then are
	// the pages the normal world's again.
	return send(&ctx, m, origin);
}

} // namespace sim::nw

namespace {

TEEC_Result register_pages(TEEC_Context *ctx, TEEC_SharedMemory *shm)
{
	uint32_t origin = 0;

	return sim::nw::teec_register_cookie(*ctx->imp_driver, ctx->imp_core, shm->imp_cookie,
					     &origin);
}

TEEC_Result new_shm(TEEC_Context *ctx, TEEC_SharedMemory *shm, bool shadowed)
{
	if (!ctx || !ctx->imp_driver || !shm || shm->size > TEEC_CONFIG_SHAREDMEM_MAX_SIZE ||
	    !(shm->flags & (TEEC_MEM_INPUT | TEEC_MEM_OUTPUT)) ||
	    (shm->flags & ~(TEEC_MEM_INPUT | TEEC_MEM_OUTPUT)) || (shadowed && !shm->buffer))
		return TEEC_ERROR_BAD_PARAMETERS;
	// A zero-size buffer still gets a page, so that it has a name.
	std::optional<sim::nw::shm_buffer> b = ctx->imp_driver->pool().alloc_contig(
		shm->size ? shm->size : 1);
	if (!b)
		return TEEC_ERROR_OUT_OF_MEMORY;
	shm->imp_ctx = ctx;
	shm->imp_cookie = b->cookie;
	shm->imp_shadowed = shadowed;
	// Stays false until the kernel has accepted the pages; to_param() and
	// TEEC_ReleaseSharedMemory() both go by it.
	shm->imp_registered = false;
	if (!shadowed)
		shm->buffer = ctx->imp_driver->pool().ptr(b->pa, shm->size ? shm->size : 1);
	TEEC_Result res = register_pages(ctx, shm);
	// The pages go back to the pool, so no pointer into them may stay with the caller. A shadowed
	// buffer is the application's own and is left alone.
	if (res) {
		ctx->imp_driver->pool().free(b->cookie);
		if (!shadowed)
			shm->buffer = nullptr;
		return res;
	}
	shm->imp_registered = true;
	return TEEC_SUCCESS;
}

} // namespace

TEEC_Result TEEC_RegisterSharedMemory(TEEC_Context *context, TEEC_SharedMemory *sharedMem)
{
	// Application memory is not the normal world's physical memory here:
	// a pool copy stands for it and the calls keep the two in step.
	return new_shm(context, sharedMem, true);
}

TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context *context, TEEC_SharedMemory *sharedMem)
{
	if (sharedMem)
		sharedMem->buffer = nullptr;
	return new_shm(context, sharedMem, false);
}

void TEEC_ReleaseSharedMemory(TEEC_SharedMemory *sharedMem)
{
	uint32_t origin = 0;
	TEEC_Context *ctx = sharedMem ? sharedMem->imp_ctx : nullptr;

	if (!sharedMem || !sharedMem->imp_registered)
		return;
	// Comes before the free: once back in the pool the pages can be handed out again, and the
	// kernel must not still be using them then.
	sim::nw::teec_unregister_cookie(*ctx->imp_driver, ctx->imp_core, sharedMem->imp_cookie,
					&origin);
	ctx->imp_driver->pool().free(sharedMem->imp_cookie);
	if (!sharedMem->imp_shadowed)
		sharedMem->buffer = nullptr;
	sharedMem->imp_registered = false;
}

bool teec_uuid_from_string(const char *s, TEEC_UUID *uuid)
{
	uint8_t o[16];
	size_t k = 0;

	if (!s || strlen(s) != 36)
		return false;
	for (size_t n = 0; n < 36;) {
		if (n == 8 || n == 13 || n == 18 || n == 23) {
			if (s[n++] != '-')
				return false;
			continue;
		}
		auto hex = [](char c) {
			return c >= '0' && c <= '9' ? c - '0' :
			       c >= 'a' && c <= 'f' ? c - 'a' + 10 :
			       c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
		};
		// A dash cannot fall inside a pair, as the groups have the even lengths 8, 4, 4, 4 and 12.
		// The last pair starts at 34, so n + 1 stays within the 36 characters.
		int hi = hex(s[n]), lo = hex(s[n + 1]);
		if (hi < 0 || lo < 0)
			return false;
		o[k++] = (uint8_t)(hi << 4 | lo);
		n += 2;
	}
	// Reached only with 16 octets read, so uuid is untouched when the text is refused. The cast
	// keeps the shift by 24 out of an int's sign bit.
	uuid->timeLow = (uint32_t)o[0] << 24 | o[1] << 16 | o[2] << 8 | o[3];
	uuid->timeMid = (uint16_t)(o[4] << 8 | o[5]);
	uuid->timeHiAndVersion = (uint16_t)(o[6] << 8 | o[7]);
	memcpy(uuid->clockSeqAndNode, o + 8, 8);
	return true;
}
