// The mutex test: writers and readers from many threads at once on one
// reader-writer mutex; a reader that sees the writers' pair out of step
// has found the lock letting a writer in beside it.
#include <atomic.h>
#include <kernel/mutex.h>
#include <pta_invoke_tests.h>

#include "misc.h"

static struct mutex test_mutex_lock = MUTEX_INITIALIZER;
static uint32_t before_lock_writers;
static uint32_t before_lock_readers;
static uint32_t during_lock_writers;
static uint32_t during_lock_readers;
static uint64_t val0;
static uint64_t val1;	// writers keep it at 2 * val0

static TEE_Result mutex_writer(uint32_t count, TEE_Param *out)
{
	out->value.a = atomic_inc32(&before_lock_writers);
	mutex_lock(&test_mutex_lock);
	atomic_dec32(&before_lock_writers);
	out->value.b = atomic_inc32(&during_lock_writers);
	for (uint32_t n = 0; n < count; n++) {
		// One at a time: the pair is out of step between the writes.
		__atomic_store_n(&val0, val0 + 1, __ATOMIC_RELAXED);
		__atomic_store_n(&val1, val1 + 2, __ATOMIC_RELAXED);
	}
	atomic_dec32(&during_lock_writers);
	mutex_unlock(&test_mutex_lock);
	return TEE_SUCCESS;
}

static TEE_Result mutex_reader(uint32_t count, TEE_Param *out)
{
	TEE_Result res = TEE_SUCCESS;

	out->value.a = atomic_inc32(&before_lock_readers);
	mutex_read_lock(&test_mutex_lock);
	atomic_dec32(&before_lock_readers);
	out->value.b = atomic_inc32(&during_lock_readers);
	for (uint32_t n = 0; n < count; n++)
		if (__atomic_load_n(&val1, __ATOMIC_RELAXED) !=
		    2 * __atomic_load_n(&val0, __ATOMIC_RELAXED))
			res = TEE_ERROR_BAD_STATE;
	atomic_dec32(&during_lock_readers);
	mutex_read_unlock(&test_mutex_lock);
	return res;
}

TEE_Result test_mutex(uint32_t param_types, TEE_Param params[TEE_NUM_PARAMS])
{
	if (param_types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT,
					   TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE,
					   TEE_PARAM_TYPE_NONE))
		return TEE_ERROR_BAD_PARAMETERS;
	switch (params[0].value.a) {
	case PTA_MUTEX_TEST_WRITER:
		return mutex_writer(params[0].value.b, params + 1);
	case PTA_MUTEX_TEST_READER:
		return mutex_reader(params[0].value.b, params + 1);
	default:
		return TEE_ERROR_BAD_PARAMETERS;
	}
}
