// Standard-call services of the test build of the kernel: each exercises
// the thread layer from inside a standard call, as a client of RPC.
#include <arm64.h>
#include <kernel/std_call_test.h>
#include <kernel/thread.h>
#include <kernel/mutex.h>
#include <kernel/notif.h>
#include <kernel/tee_time.h>
#include <mempool.h>
#include <kernel/thread_rpc.h>
#include <malloc.h>
#include <mm/mobj.h>
#include <mm/tee_mm.h>
#include <string.h>
#include <mirel_smc.h>
#include <tee_api_types.h>

#include "std_call_services.h"

// Sends (w0, w1) to the normal world; its four answer words come back.
static void ocall(uint32_t w0, uint32_t w1, uint32_t out[4])
{
	uint32_t rv[THREAD_RPC_NUM_ARGS] = { MIREL_SMC_RETURN_RPC_OCALL2, w0, w1, 0 };

	thread_rpc(rv);
	for (int n = 0; n < 4; n++)
		out[n] = rv[n];
}

// Sends (a1, a2), then echoes the four answer words in two more RPCs.
static uint32_t rpc_words(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t w[4] = { };
	uint32_t ignored[4] = { };

	ocall(a1, a2, w);
	ocall(w[0], w[1], ignored);
	ocall(w[2], w[3], ignored);
	return MIREL_SMC_RETURN_OK;
}

// a1 RPCs, each carrying its index; answers the sum of the first answer
// words, so a lost or repeated answer shows.
static uint32_t rpc_loop(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t sum = 0;

	for (uint32_t n = 0; n < a1; n++) {
		uint32_t w[4] = { };

		ocall(n, a2, w);
		sum += w[0];
	}
	return sum;
}

// Lets foreign interrupts in and waits a1 milliseconds on the counter;
// answers a2 + 1.
static uint32_t foreign_intr_wait(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
				  uint32_t a5)
{
	uint64_t end = read_cntpct() + read_cntfrq() / 1000 * a1;

	thread_set_foreign_intr(true);
	while (read_cntpct() < end)
		;
	thread_set_foreign_intr(false);
	return a2 + 1;
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_WORDS, rpc_words);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_LOOP, rpc_loop);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_FOREIGN_INTR_WAIT, foreign_intr_wait);

static uint32_t report(uint32_t result)
{
	uint32_t w[4] = { };

	ocall(TEST_REPORT_MAGIC, result, w);
	return MIREL_SMC_RETURN_OK;
}

static uint32_t rpc_too_many(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct thread_param p[5] = { };

	for (auto &q : p)
		q = THREAD_PARAM_VALUE(IN, 0, 0, 0);
	return report(thread_rpc_cmd(MIREL_RPC_CMD_GET_TIME, 5, p));
}

// Answers the seconds of the normal world's clock, or the RPC's error.
static uint32_t rpc_get_time(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct thread_param p = THREAD_PARAM_VALUE(OUT, 0, 0, 0);
	TEE_Result res = thread_rpc_cmd(MIREL_RPC_CMD_GET_TIME, 1, &p);

	return report(res ? res : (uint32_t)p.u.value.a);
}

static uint32_t rpc_suspend(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct thread_param p = THREAD_PARAM_VALUE(IN, a1, 0, 0);

	return report(thread_rpc_cmd(MIREL_RPC_CMD_SUSPEND, 1, &p));
}

static uint32_t rpc_notif(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct thread_param p = THREAD_PARAM_VALUE(IN, a1, a2, 0);

	return report(thread_rpc_cmd(MIREL_RPC_CMD_NOTIFICATION, 1, &p));
}

static uint32_t rpc_value_cmd(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct thread_param p = THREAD_PARAM_VALUE(INOUT, a2, 0, 0);

	return report(thread_rpc_cmd(a1, 1, &p));
}

static struct mobj *alloc_payload(uint32_t type, size_t size)
{
	switch (type) {
	case THREAD_SHM_TYPE_APPLICATION:
		return thread_rpc_alloc_payload(size);
	case THREAD_SHM_TYPE_KERNEL_PRIVATE:
		return thread_rpc_alloc_kernel_payload(size);
	default:
		return thread_rpc_alloc_global_payload(size);
	}
}

static void free_payload(uint32_t type, struct mobj *mobj)
{
	switch (type) {
	case THREAD_SHM_TYPE_APPLICATION:
		thread_rpc_free_payload(mobj);
		break;
	case THREAD_SHM_TYPE_KERNEL_PRIVATE:
		thread_rpc_free_kernel_payload(mobj);
		break;
	default:
		thread_rpc_free_global_payload(mobj);
		break;
	}
}

// A payload of kind a1 and a2 bytes: every byte written and read back
// through the kernel's mapping.
static uint32_t payload(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct mobj *mobj = alloc_payload(a1, a2);
	uint8_t *va = NULL;
	uint32_t rv = TEST_PAYLOAD_OK;

	if (!mobj)
		return TEST_PAYLOAD_NO_BUFFER;
	va = (uint8_t *)mobj_get_va(mobj, 0, a2);
	if (!va) {
		rv = TEST_PAYLOAD_BAD_DATA;
	} else {
		for (size_t n = 0; n < a2; n++)
			va[n] = (uint8_t)(n * 7 + 1);
		for (size_t n = 0; n < a2 && !rv; n++)
			if (va[n] != (uint8_t)(n * 7 + 1))
				rv = TEST_PAYLOAD_BAD_DATA;
	}
	free_payload(a1, mobj);
	return rv;
}

// Two requests of a1 and a2 bytes from the socket user's cache.
static uint32_t shm_cache(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct mobj *m1 = NULL;
	struct mobj *m2 = NULL;

	if (!thread_rpc_shm_cache_alloc(THREAD_SHM_CACHE_USER_SOCKET, THREAD_SHM_TYPE_APPLICATION,
					a1, &m1) ||
	    !thread_rpc_shm_cache_alloc(THREAD_SHM_CACHE_USER_SOCKET, THREAD_SHM_TYPE_APPLICATION,
					a2, &m2))
		return TEST_PAYLOAD_NO_BUFFER + 10;
	return m1 == m2 ? TEST_CACHE_REUSED : TEST_CACHE_NEW_BUFFER;
}

static uint32_t ocall2(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	void *prev = NULL;
	uint32_t words[2] = { a1, a2 };
	TEE_Result res = thread_rpc_ocall2_prepare(&prev);

	if (res)
		return report(res);
	bool ok = thread_rpc_ocall2_cmd(words);
	thread_rpc_ocall2_unprepare(prev);
	return report(ok ? words[1] : 0xdead0000 | words[0]);
}

// A command RPC (which gives the thread an argument area), then a raw RPC
// that leaves the call suspended until the normal world resumes it.
static uint32_t cmd_then_ocall(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	struct thread_param p = THREAD_PARAM_VALUE(OUT, 0, 0, 0);
	uint32_t w[4] = { };
	TEE_Result res = thread_rpc_cmd(MIREL_RPC_CMD_GET_TIME, 1, &p);

	ocall(0, 0, w);
	return res ? 1 : MIREL_SMC_RETURN_OK;
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_TOO_MANY, rpc_too_many);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_GET_TIME, rpc_get_time);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_SUSPEND, rpc_suspend);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_NOTIF, rpc_notif);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_RPC_VALUE_CMD, rpc_value_cmd);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_PAYLOAD, payload);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_SHM_CACHE, shm_cache);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_OCALL2, ocall2);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_CMD_THEN_OCALL, cmd_then_ocall);

static struct mutex test_mutex = MUTEX_INITIALIZER;
static struct mutex other_mutex = MUTEX_INITIALIZER;
static struct condvar test_cv = CONDVAR_INITIALIZER;
static struct recursive_mutex test_rmutex = {
	.m = MUTEX_INITIALIZER, .owner = THREAD_ID_INVALID, .lock_depth = { }
};
static uint32_t test_counter;

static uint32_t lock_op(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t depth = 0;
	uint32_t v = 0;

	switch (a1) {
	case TEST_LOCK_LOCK:
		mutex_lock(&test_mutex);
		return 0;
	case TEST_LOCK_UNLOCK:
		mutex_unlock(&test_mutex);
		return 0;
	case TEST_LOCK_READ_LOCK:
		mutex_read_lock(&test_mutex);
		return 0;
	case TEST_LOCK_READ_UNLOCK:
		mutex_read_unlock(&test_mutex);
		return 0;
	case TEST_LOCK_TRYLOCK:
		return mutex_trylock(&test_mutex);
	case TEST_LOCK_CV_WAIT:
		mutex_lock(&test_mutex);
		condvar_wait(&test_cv, &test_mutex);
		mutex_unlock(&test_mutex);
		return 0;
	case TEST_LOCK_CV_READ_WAIT:
		mutex_read_lock(&test_mutex);
		condvar_wait(&test_cv, &test_mutex);
		// Re-taken as a reader: another reader may hold it too.
		v = test_mutex.state;
		mutex_read_unlock(&test_mutex);
		return v;
	case TEST_LOCK_CV_SIGNAL:
	case TEST_LOCK_CV_BROADCAST:
		// Signalled with the mutex held: the waiters run at the unlock.
		mutex_lock(&test_mutex);
		if (a1 == TEST_LOCK_CV_SIGNAL)
			condvar_signal(&test_cv);
		else
			condvar_broadcast(&test_cv);
		mutex_unlock(&test_mutex);
		return 0;
	case TEST_LOCK_RECURSIVE_3:
		for (int n = 0; n < 3; n++)
			mutex_lock_recursive(&test_rmutex);
		depth = mutex_get_recursive_lock_depth(&test_rmutex);
		for (int n = 0; n < 3; n++)
			mutex_unlock_recursive(&test_rmutex);
		return depth * 10 + (test_rmutex.owner == THREAD_ID_INVALID);
	case TEST_LOCK_DESTROY:
		mutex_destroy(&test_mutex);
		return 0;
	case TEST_LOCK_CV_OTHER_MUTEX:
		mutex_lock(&other_mutex);
		condvar_wait(&test_cv, &other_mutex);
		return 0;
	case TEST_LOCK_INCREMENT:
		mutex_lock(&test_mutex);
		v = __atomic_load_n(&test_counter, __ATOMIC_RELAXED);
		// Long enough for the other core to try the mutex meanwhile.
		for (int n = 0; n < 50; n++)
			(void)read_cntpct();
		__atomic_store_n(&test_counter, v + 1, __ATOMIC_RELAXED);
		mutex_unlock(&test_mutex);
		return 0;
	case TEST_LOCK_COUNTER:
		return test_counter;
	default:
		return 0xffffffff;
	}
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_LOCK_OP, lock_op);

static unsigned test_notif_atomic_calls;
static unsigned test_notif_yielding_calls;

static bool test_notif_atomic(struct notif_driver *ndrv, enum notif_event ev)
{
	test_notif_atomic_calls++;
	return true;
}

static void test_notif_yielding(struct notif_driver *ndrv, enum notif_event ev)
{
	test_notif_yielding_calls++;
}

static struct notif_driver test_notif_driver = {
	.atomic_cb = test_notif_atomic, .yielding_cb = test_notif_yielding, .link = NULL,
};

static uint32_t notif_op(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t value = 0;

	switch (a1) {
	case TEST_NOTIF_ALLOC:
		return notif_alloc_async_value(&value) ? 0xffff : value;
	case TEST_NOTIF_SEND_ASYNC:
		notif_send_async(a2);
		return 0;
	case TEST_NOTIF_SEND_IT:
		notif_send_it(a2);
		return 0;
	case TEST_NOTIF_REGISTER:
		notif_register_driver(&test_notif_driver);
		return 0;
	case TEST_NOTIF_ATOMIC_CALLS:
		return test_notif_atomic_calls;
	case TEST_NOTIF_YIELDING_CALLS:
		return test_notif_yielding_calls;
	default:
		return 0xffffffff;
	}
}

static uint8_t test_pool_area[4096] __aligned(8);
static struct mempool *test_pool;

static struct mempool *get_test_pool(void)
{
	if (!test_pool)
		test_pool = mempool_alloc_pool(test_pool_area, sizeof(test_pool_area), NULL);
	return test_pool;
}

static uint32_t mempool_hold(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	void *p = mempool_alloc(get_test_pool(), 64);
	uint32_t w[4] = { };

	if (!p)
		return 1;
	ocall(0, 0, w);
	mempool_free(get_test_pool(), p);
	return 0;
}

static uint32_t mempool_take(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	void *p = mempool_alloc(get_test_pool(), 64);

	if (!p)
		return 1;
	mempool_free(get_test_pool(), p);
	return 0;
}

static uint32_t lock_loop(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	for (uint32_t n = 0; n < a1; n++) {
		mutex_lock(&other_mutex);
		mutex_unlock(&other_mutex);
	}
	return 0;
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_NOTIF_OP, notif_op);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_MEMPOOL_HOLD, mempool_hold);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_MEMPOOL_TAKE, mempool_take);
DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_LOCK_LOOP, lock_loop);

static uint32_t time_op(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	TEE_Time t = { };
	TEE_Result res = TEE_SUCCESS;

	switch (a1) {
	case TEST_TIME_WAIT:
		tee_time_wait(a2);
		return report(0);
	case TEST_TIME_REE_SECONDS:
		res = tee_time_get_ree_time(&t);
		return report(res ? res : t.seconds);
	case TEST_TIME_SYS_MILLIS:
		res = tee_time_get_sys_time(&t);
		return report(res ? res : t.seconds * 1000 + t.millis);
	default:
		return report(TEE_ERROR_BAD_PARAMETERS);
	}
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_TIME, time_op);

extern "C" uint8_t __text_start[];

static uint32_t write_text(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	*(volatile uint8_t *)(__text_start + 64) = 0;
	return 0;
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_WRITE_TEXT, write_text);

static uint32_t shm_register(paddr_t buf_ptr, size_t size, uint64_t cookie, uint32_t flags)
{
	struct mobj *mobj = msg_param_mobj_from_noncontig(buf_ptr, size, cookie,
							  flags & TEST_SHM_MAP_BUFFER);
	paddr_t pa[3] = { };
	uint8_t *va = NULL;

	if (!mobj)
		return report(TEE_ERROR_BAD_PARAMETERS);
	report(TEE_SUCCESS);
	report(mobj->size);
	mobj_get_pa(mobj, 0, 0, pa);
	mobj_get_pa(mobj, 0, SMALL_PAGE_SIZE, pa + 1);
	mobj_get_pa(mobj, mobj->size - 1, 0, pa + 2);
	for (paddr_t p : pa)
		report(p);
	if (!(flags & TEST_SHM_TEMPORARY)) {
		mobj_reg_shm_unguard(mobj);
		return MIREL_SMC_RETURN_OK;
	}
	report(mobj_reg_shm_release_by_cookie(cookie));
	va = (uint8_t *)mobj_get_va(mobj, 0, mobj->size);
	if (va) {
		report(va[0]);
		report(va[mobj->size - 1]);
	}
	mobj_put(mobj);
	return MIREL_SMC_RETURN_OK;
}

static uint32_t shm_hold(uint64_t cookie, uint8_t fill)
{
	struct mobj *mobj = mobj_reg_shm_get_by_cookie(cookie);
	TEE_Result res = TEE_SUCCESS;
	uint8_t *va = NULL;
	uint32_t w[4] = { };

	if (!mobj)
		return report(TEE_ERROR_BAD_PARAMETERS);
	res = mobj_inc_map(mobj);
	if (res) {
		mobj_put(mobj);
		return report(res);
	}
	va = (uint8_t *)mobj_get_va(mobj, 0, mobj->size);
	report(TEE_SUCCESS);
	report((uint32_t)(vaddr_t)va);
	memset(va, fill, mobj->size);
	ocall(TEST_SHM_HELD, 0, w);
	mobj_dec_map(mobj);
	mobj_put(mobj);
	return MIREL_SMC_RETURN_OK;
}

static uint32_t shm_map_loop(uint64_t cookie, uint32_t rounds)
{
	struct mobj *mobj = mobj_reg_shm_get_by_cookie(cookie);
	uint32_t failed = 0;

	if (!mobj)
		return report(TEE_ERROR_BAD_PARAMETERS);
	for (uint32_t n = 0; n < rounds; n++) {
		size_t at = (n * 4093) % mobj->size;
		volatile uint8_t *va = NULL;

		if (mobj_inc_map(mobj)) {
			failed++;
			continue;
		}
		va = (volatile uint8_t *)mobj_get_va(mobj, 0, mobj->size);
		if (!va)
			failed++;
		else
			va[at] = va[at] + 1;
		mobj_dec_map(mobj);
	}
	mobj_put(mobj);
	return report(failed);
}

static uint32_t shm_op(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
	uint32_t flags = (a1 >> 8) & 0xff;
	uint64_t cookie = a1 >> 16;
	struct pta_stats_alloc stats = { };

	switch (a1 & 0xff) {
	case TEST_SHM_REGISTER:
		return shm_register(a2, a3, cookie, flags);
	case TEST_SHM_UNREGISTER:
		return report(mobj_reg_shm_release_by_cookie(cookie));
	case TEST_SHM_HOLD:
		return shm_hold(cookie, a2);
	case TEST_SHM_MAP_LOOP:
		return shm_map_loop(cookie, a2);
	case TEST_SHM_WINDOW:
		return report(tee_mm_stats_allocated(&tee_mm_shm));
	case TEST_SHM_HEAP:
		malloc_get_stats(&stats);
		return report(stats.allocated);
	default:
		return report(TEE_ERROR_BAD_PARAMETERS);
	}
}

DECLARE_STD_CALL_TEST_SERVICE(TEST_STD_SHM, shm_op);
