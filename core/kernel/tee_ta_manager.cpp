// The session manager: finds or creates the context of a UUID, enforces the
// single-instance, multi-session, keep-alive and busy rules, and serves
// open, invoke, cancel and close for the dispatcher and for TAs.
#include <assert.h>
#include <kernel/panic.h>
#include <kernel/pseudo_ta.h>
#include <kernel/tee_ta_manager.h>
#include <kernel/tee_time.h>
#include <kernel/thread.h>
#include <stdlib.h>
#include <string.h>
#include <trace.h>
#include <util.h>

struct tee_ta_ctx_head tee_ctxes = TAILQ_HEAD_INITIALIZER(tee_ctxes);
struct mutex tee_ta_mutex = MUTEX_INITIALIZER;
struct condvar tee_ta_init_cv = CONDVAR_INITIALIZER;

// The single-instance lock: one thread at a time in all single-instance
// TAs together, nesting for TA-to-TA calls on that thread.
static struct condvar tee_ta_cv = CONDVAR_INITIALIZER;
static int16_t tee_ta_single_instance_thread = THREAD_ID_INVALID;
static size_t tee_ta_single_instance_count;

static constexpr uint32_t no_deadline = UINT32_MAX;

static bool is_locked(void)
{
	return tee_ta_mutex.state == -1;
}

// The guard of every list and counter walk below.
struct ta_mutex_guard {
	ta_mutex_guard() { mutex_lock(&tee_ta_mutex); }
	~ta_mutex_guard() { mutex_unlock(&tee_ta_mutex); }
	ta_mutex_guard(const ta_mutex_guard &) = delete;
	ta_mutex_guard &operator=(const ta_mutex_guard &) = delete;
};

static const struct tee_ta_kind *find_kind(const struct ts_ops *ops)
{
	const struct tee_ta_kind *k = NULL;

	SCATTERED_ARRAY_FOREACH(k, tee_ta_kinds, struct tee_ta_kind)
		if (k->ops == ops)
			return k;
	return NULL;
}

bool is_ta_ctx(struct ts_ctx *ctx)
{
	return ctx && (is_pseudo_ta_ctx(ctx) || find_kind(ctx->ops));
}

struct tee_ta_ctx *ts_to_ta_ctx(struct ts_ctx *ctx)
{
	if (!is_ta_ctx(ctx))
		panic("bad context");
	return container_of(ctx, struct tee_ta_ctx, ts_ctx);
}

struct tee_ta_session *to_ta_session(struct ts_session *sess)
{
	assert(sess && is_ta_ctx(sess->ctx));
	return container_of(sess, struct tee_ta_session, ts_sess);
}

uint32_t tee_ta_session_id(const struct tee_ta_session *sess)
{
	return sess->id;
}

static void lock_single_instance(void)
{
	int16_t me = thread_get_id();

	if (tee_ta_single_instance_thread != me) {
		while (tee_ta_single_instance_thread != THREAD_ID_INVALID)
			condvar_wait(&tee_ta_cv, &tee_ta_mutex);
		assert(!tee_ta_single_instance_count);
		tee_ta_single_instance_thread = me;
	}
	tee_ta_single_instance_count++;
}

static void unlock_single_instance(void)
{
	assert(tee_ta_single_instance_thread == thread_get_id());
	assert(tee_ta_single_instance_count);
	if (!--tee_ta_single_instance_count) {
		tee_ta_single_instance_thread = THREAD_ID_INVALID;
		condvar_signal(&tee_ta_cv);
	}
}

static bool has_single_instance_lock(void)
{
	return tee_ta_single_instance_thread == thread_get_id();
}

// A thread already inside a single-instance TA is refused at once by a
// busy context: waiting could be waiting for itself (a call that came back
// to a context further up its own chain).
static bool tee_ta_try_set_busy(struct tee_ta_ctx *ctx)
{
	ta_mutex_guard guard;

	if (ctx->flags & TA_FLAG_CONCURRENT)
		return true;
	if (ctx->flags & TA_FLAG_SINGLE_INSTANCE)
		lock_single_instance();
	if (has_single_instance_lock()) {
		if (ctx->busy) {
			if (ctx->flags & TA_FLAG_SINGLE_INSTANCE)
				unlock_single_instance();
			return false;
		}
	} else {
		while (ctx->busy)
			condvar_wait(&ctx->busy_cv, &tee_ta_mutex);
	}
	ctx->busy = true;
	return true;
}

static void tee_ta_clear_busy(struct tee_ta_ctx *ctx)
{
	ta_mutex_guard guard;

	if (ctx->flags & TA_FLAG_CONCURRENT)
		return;
	assert(ctx->busy);
	ctx->busy = false;
	condvar_signal(&ctx->busy_cv);
	if (ctx->flags & TA_FLAG_SINGLE_INSTANCE)
		unlock_single_instance();
}

// Unlinks a panicked context so that no open finds it, then frees what the
// TA held; its sessions stay until closed, each answering TARGET_DEAD.
static void release_ta_ctx(struct tee_ta_ctx *ctx)
{
	bool was_releasing = false;

	mutex_lock(&tee_ta_mutex);
	was_releasing = ctx->is_releasing;
	if (!was_releasing) {
		ctx->is_releasing = true;
		TAILQ_REMOVE(&tee_ctxes, ctx, link);
	}
	mutex_unlock(&tee_ta_mutex);
	if (!was_releasing && ctx->ts_ctx.ops->release_state)
		ctx->ts_ctx.ops->release_state(&ctx->ts_ctx);
}

// One session fewer on ctx: the last one destroys it unless it is a
// single-instance, keep-alive context that did not panic.
static void put_ctx_ref(struct tee_ta_ctx *ctx)
{
	bool destroy = false;

	mutex_lock(&tee_ta_mutex);
	if (!ctx->ref_count)
		panic();
	ctx->ref_count--;
	if (!ctx->ref_count &&
	    (ctx->panicked || !(ctx->flags & TA_FLAG_SINGLE_INSTANCE) ||
	     !(ctx->flags & TA_FLAG_INSTANCE_KEEP_ALIVE))) {
		if (!ctx->is_releasing) {
			ctx->is_releasing = true;
			TAILQ_REMOVE(&tee_ctxes, ctx, link);
		}
		destroy = true;
	}
	mutex_unlock(&tee_ta_mutex);
	if (destroy) {
		condvar_destroy(&ctx->busy_cv);
		ctx->ts_ctx.ops->destroy(&ctx->ts_ctx);
	}
}

static TEE_Result check_client(struct tee_ta_session *s, const TEE_Identity *id)
{
	if (id == KERN_IDENTITY)
		return TEE_SUCCESS;
	if (id == NSAPP_IDENTITY)
		return s->clnt_id.login == TEE_LOGIN_TRUSTED_APP ? TEE_ERROR_ACCESS_DENIED
								  : TEE_SUCCESS;
	if (memcmp(&s->clnt_id, id, sizeof(*id)))
		return TEE_ERROR_ACCESS_DENIED;
	return TEE_SUCCESS;
}

bool tee_ta_get_deadline(const TEE_Time *now, uint32_t timeout_ms, TEE_Time *deadline)
{
	TEE_Time t = { };

	if (timeout_ms == TEE_TIMEOUT_INFINITE)
		return false;
	if (ADD_OVERFLOW(now->seconds, timeout_ms / 1000, &t.seconds))
		return false;
	t.millis = now->millis + timeout_ms % 1000;
	if (t.millis > 1000) {
		t.millis -= 1000;
		if (ADD_OVERFLOW(t.seconds, 1, &t.seconds))
			return false;
	}
	// The largest seconds value is the mark of no deadline.
	if (t.seconds == no_deadline)
		return false;
	*deadline = t;
	return true;
}

static void set_invoke_timeout(struct tee_ta_session *s, uint32_t cancel_req_to)
{
	TEE_Time now = { };
	TEE_Time deadline = { };

	if (cancel_req_to != TEE_TIMEOUT_INFINITE && !tee_time_get_sys_time(&now) &&
	    tee_ta_get_deadline(&now, cancel_req_to, &deadline)) {
		s->cancel_time = deadline;
		return;
	}
	s->cancel_time.seconds = no_deadline;
	s->cancel_time.millis = no_deadline;
}

bool tee_ta_session_is_cancelled(struct tee_ta_session *s, TEE_Time *curr_time)
{
	TEE_Time now = { };

	// A cancel comes from another thread while this one polls.
	if (__atomic_load_n(&s->cancel_mask, __ATOMIC_RELAXED))
		return false;
	if (__atomic_load_n(&s->cancel, __ATOMIC_RELAXED))
		return true;
	if (s->cancel_time.seconds == no_deadline)
		return false;
	if (curr_time)
		now = *curr_time;
	else if (tee_time_get_sys_time(&now))
		return false;
	return now.seconds > s->cancel_time.seconds ||
	       (now.seconds == s->cancel_time.seconds && now.millis >= s->cancel_time.millis);
}

static uint32_t next_id(uint32_t id)
{
	return id == UINT32_MAX ? 1 : id + 1;
}

static bool id_in_use(const struct tee_ta_session_head *list, uint32_t id)
{
	for (const struct tee_ta_session *s = list->first; s; s = s->link)
		if (s->id == id)
			return true;
	return false;
}

// Gives s the id after the newest session's and appends it; the session
// is not found by lookups before its open has completed.
static TEE_Result link_session(struct tee_ta_session *s, struct tee_ta_session_head *list)
{
	struct tee_ta_session **tail = &list->first;
	uint32_t start = 0;
	uint32_t id = 0;

	assert(is_locked());
	while (*tail && (*tail)->link)
		tail = &(*tail)->link;
	start = next_id(*tail ? (*tail)->id : 0);
	id = start;
	while (id_in_use(list, id)) {
		id = next_id(id);
		if (id == start)
			return TEE_ERROR_OVERFLOW;
	}
	s->id = id;
	if (*tail)
		tail = &(*tail)->link;
	*tail = s;
	return TEE_SUCCESS;
}

static void unlink_session(struct tee_ta_session *s, struct tee_ta_session_head *list)
{
	assert(is_locked());
	for (struct tee_ta_session **p = &list->first; *p; p = &(*p)->link) {
		if (*p == s) {
			*p = s->link;
			return;
		}
	}
	panic("session not on its list");
}

static void free_session(struct tee_ta_session *s)
{
	condvar_destroy(&s->refc_cv);
	condvar_destroy(&s->lock_cv);
	free(s);
}

// Ends a session that this thread holds exclusively: waits for the other
// holders (a cancel, a waiting close) to let go, unlinks and frees it.
static void destroy_session(struct tee_ta_session *s, struct tee_ta_session_head *list)
{
	mutex_lock(&tee_ta_mutex);
	assert(s->ref_count > 1);
	assert(s->lock_thread == thread_get_id());
	assert(!s->unlink);
	s->unlink = true;
	s->lock_thread = THREAD_ID_INVALID;
	condvar_broadcast(&s->lock_cv);
	s->ref_count--;
	while (s->ref_count > 1)
		condvar_wait(&s->refc_cv, &tee_ta_mutex);
	unlink_session(s, list);
	mutex_unlock(&tee_ta_mutex);
	free_session(s);
}

static struct tee_ta_session *find_open_session(uint32_t id,
						 struct tee_ta_session_head *list)
{
	assert(is_locked());
	for (struct tee_ta_session *s = list->first; s; s = s->link)
		if (s->id == id && s->is_open)
			return s;
	return NULL;
}

struct tee_ta_session *tee_ta_find_session(uint32_t id, struct tee_ta_session_head *open_sessions)
{
	ta_mutex_guard guard;

	return find_open_session(id, open_sessions);
}

struct tee_ta_session *tee_ta_get_session(uint32_t id, bool exclusive,
					  struct tee_ta_session_head *open_sessions)
{
	ta_mutex_guard guard;
	struct tee_ta_session *s = find_open_session(id, open_sessions);

	if (!s || s->unlink)
		return NULL;
	s->ref_count++;
	if (!exclusive)
		return s;
	assert(s->lock_thread != thread_get_id());
	while (s->lock_thread != THREAD_ID_INVALID && !s->unlink)
		condvar_wait(&s->lock_cv, &tee_ta_mutex);
	if (s->unlink) {
		// Closed meanwhile: its closer waits for this reference.
		if (--s->ref_count == 1)
			condvar_signal(&s->refc_cv);
		return NULL;
	}
	s->lock_thread = thread_get_id();
	return s;
}

static void put_session_locked(struct tee_ta_session *s)
{
	if (s->lock_thread == thread_get_id()) {
		s->lock_thread = THREAD_ID_INVALID;
		condvar_signal(&s->lock_cv);
	}
	assert(s->ref_count > 1);
	if (--s->ref_count == 1)
		condvar_signal(&s->refc_cv);
}

void tee_ta_put_session(struct tee_ta_session *sess)
{
	ta_mutex_guard guard;

	put_session_locked(sess);
}

// Attaches an existing context of uuid, or has one created: a pseudo-TA,
// else the first kind that knows the UUID. *kind is set when the kind has
// loading left to do without the mutex.
static TEE_Result attach_ctx(const TEE_UUID *uuid, struct tee_ta_session *s,
			     const struct tee_ta_kind **kind)
{
	struct tee_ta_ctx *ctx = NULL;
	TEE_Result res = TEE_ERROR_ITEM_NOT_FOUND;
	const struct tee_ta_kind *k = NULL;

	assert(is_locked());
again:
	TAILQ_FOREACH(ctx, &tee_ctxes, link)
		if (!memcmp(&ctx->ts_ctx.uuid, uuid, sizeof(*uuid)))
			break;
	if (ctx && ctx->is_initializing) {
		condvar_wait(&tee_ta_init_cv, &tee_ta_mutex);
		goto again;
	}
	if (ctx && (ctx->flags & TA_FLAG_SINGLE_INSTANCE)) {
		if (!(ctx->flags & TA_FLAG_MULTI_SESSION) && ctx->ref_count)
			return TEE_ERROR_BUSY;
		ctx->ref_count++;
		s->ts_sess.ctx = &ctx->ts_ctx;
		s->ts_sess.handle_scall = ctx->ts_ctx.ops->handle_scall;
		return TEE_SUCCESS;
	}

	res = tee_ta_init_pseudo_ta_session(uuid, s);
	if (res != TEE_ERROR_ITEM_NOT_FOUND)
		return res;
	SCATTERED_ARRAY_FOREACH(k, tee_ta_kinds, struct tee_ta_kind) {
		res = k->init_session(uuid, s);
		if (res == TEE_ERROR_ITEM_NOT_FOUND)
			continue;
		if (res == TEE_SUCCESS && k->complete_session)
			*kind = k;
		return res;
	}
	return TEE_ERROR_ITEM_NOT_FOUND;
}

// Closes a session this thread holds: the close entry runs unless the TA
// panicked. When the busy step refuses, a close that may refuse gives the
// reference back and answers TEE_ERROR_BUSY; otherwise the session ends
// without its close entry.
static TEE_Result close_held_session(struct tee_ta_session *s, struct tee_ta_session_head *list,
				     bool may_refuse)
{
	struct tee_ta_ctx *ctx = NULL;

	if (!s->ts_sess.ctx) {
		destroy_session(s, list);
		return TEE_SUCCESS;
	}
	ctx = ts_to_ta_ctx(s->ts_sess.ctx);
	if (ctx->panicked) {
		destroy_session(s, list);
	} else if (!tee_ta_try_set_busy(ctx)) {
		if (may_refuse) {
			tee_ta_put_session(s);
			return TEE_ERROR_BUSY;
		}
		destroy_session(s, list);
	} else {
		s->cancel_time.seconds = no_deadline;
		ctx->ts_ctx.ops->enter_close_session(&s->ts_sess);
		destroy_session(s, list);
		tee_ta_clear_busy(ctx);
	}
	put_ctx_ref(ctx);
	return TEE_SUCCESS;
}

// Undoes an open whose entry never ran: nothing for a close entry to undo.
static void abandon_session(struct tee_ta_session *s, struct tee_ta_session_head *list)
{
	struct ts_ctx *ctx = s->ts_sess.ctx;

	destroy_session(s, list);
	if (ctx)
		put_ctx_ref(ts_to_ta_ctx(ctx));
}

TEE_Result tee_ta_open_session(uint32_t *err, struct tee_ta_session **sess,
			       struct tee_ta_session_head *open_sessions, const TEE_UUID *uuid,
			       const TEE_Identity *clnt_id, uint32_t cancel_req_to,
			       struct tee_ta_param *param)
{
	struct tee_ta_session *s = (struct tee_ta_session *)calloc(1, sizeof(*s));
	const struct tee_ta_kind *kind = NULL;
	struct tee_ta_ctx *ctx = NULL;
	TEE_Result res = TEE_SUCCESS;

	*err = TEE_ORIGIN_TEE;
	*sess = NULL;
	if (!s)
		return TEE_ERROR_OUT_OF_MEMORY;
	s->cancel_mask = true;
	condvar_init(&s->refc_cv);
	condvar_init(&s->lock_cv);
	// The open holds its session from the start: the list's reference
	// and its own, exclusively.
	s->ref_count = 2;
	s->lock_thread = thread_get_id();

	mutex_lock(&tee_ta_mutex);
	res = link_session(s, open_sessions);
	if (res) {
		mutex_unlock(&tee_ta_mutex);
		free_session(s);
		return res;
	}
	res = attach_ctx(uuid, s, &kind);
	mutex_unlock(&tee_ta_mutex);
	if (res == TEE_SUCCESS && kind)
		res = kind->complete_session(s);
	if (res) {
		mutex_lock(&tee_ta_mutex);
		unlink_session(s, open_sessions);
		mutex_unlock(&tee_ta_mutex);
		free_session(s);
		return res;
	}

	ctx = ts_to_ta_ctx(s->ts_sess.ctx);
	if (!tee_ta_try_set_busy(ctx)) {
		// A call come back into a context busy further up this
		// thread's own chain.
		abandon_session(s, open_sessions);
		EMSG("Failed for TA %pUl. Return error %#x", uuid, TEE_ERROR_BUSY);
		return TEE_ERROR_BUSY;
	}
	if (!ctx->panicked) {
		if (clnt_id != NSAPP_IDENTITY && clnt_id != KERN_IDENTITY)
			s->clnt_id = *clnt_id;
		s->param = param;
		set_invoke_timeout(s, cancel_req_to);
		res = ctx->ts_ctx.ops->enter_open_session(&s->ts_sess);
		s->param = NULL;
	}
	if (ctx->panicked) {
		release_ta_ctx(ctx);
		res = TEE_ERROR_TARGET_DEAD;
	} else {
		*err = s->err_origin;
	}
	tee_ta_clear_busy(ctx);

	if (res) {
		close_held_session(s, open_sessions, false);
		EMSG("Failed for TA %pUl. Return error %#x", uuid, res);
		return res;
	}
	// From here any client may invoke or close it by id; the caller's
	// reference keeps the record until the caller has read what it needs.
	mutex_lock(&tee_ta_mutex);
	s->is_open = true;
	s->lock_thread = THREAD_ID_INVALID;
	mutex_unlock(&tee_ta_mutex);
	*sess = s;
	return TEE_SUCCESS;
}

TEE_Result tee_ta_invoke_command(uint32_t *err, struct tee_ta_session *sess,
				 const TEE_Identity *clnt_id, uint32_t cancel_req_to, uint32_t cmd,
				 struct tee_ta_param *param)
{
	struct tee_ta_ctx *ctx = NULL;
	TEE_Result res = TEE_SUCCESS;

	if (check_client(sess, clnt_id))
		return TEE_ERROR_BAD_PARAMETERS;
	ctx = ts_to_ta_ctx(sess->ts_sess.ctx);
	if (!tee_ta_try_set_busy(ctx)) {
		*err = TEE_ORIGIN_TEE;
		return TEE_ERROR_BUSY;
	}
	if (!ctx->panicked) {
		sess->param = param;
		set_invoke_timeout(sess, cancel_req_to);
		res = ctx->ts_ctx.ops->enter_invoke_cmd(&sess->ts_sess, cmd);
		sess->param = NULL;
	}
	if (ctx->panicked) {
		release_ta_ctx(ctx);
		res = TEE_ERROR_TARGET_DEAD;
		*err = TEE_ORIGIN_TEE;
	} else {
		*err = sess->err_origin;
	}
	tee_ta_clear_busy(ctx);
	return res;
}

TEE_Result tee_ta_cancel_command(uint32_t *err, struct tee_ta_session *sess,
				 const TEE_Identity *clnt_id)
{
	*err = TEE_ORIGIN_TEE;
	if (check_client(sess, clnt_id))
		return TEE_ERROR_BAD_PARAMETERS;
	__atomic_store_n(&sess->cancel, true, __ATOMIC_RELAXED);
	return TEE_SUCCESS;
}

TEE_Result tee_ta_close_session(struct tee_ta_session *csess,
				struct tee_ta_session_head *open_sessions,
				const TEE_Identity *clnt_id)
{
	if (!csess)
		return TEE_ERROR_ITEM_NOT_FOUND;
	if (check_client(csess, clnt_id)) {
		tee_ta_put_session(csess);
		return TEE_ERROR_BAD_PARAMETERS;
	}
	return close_held_session(csess, open_sessions, true);
}
