// Limb memory of Mbed TLS integers: the bignum pool for pool integers, the
// heap for the others (see mpi_mem.h).
#include "mpi_mem.h"

#include <assert.h>
#include <kernel/panic.h>
#include <kernel/thread.h>
#include <mempool.h>
#include <stdint.h>
#include <stdlib.h>

struct mempool *mbedtls_mpi_mempool;

static uint8_t mpi_pool_area[MPI_MEMPOOL_SIZE] __attribute__((aligned(64)));

// Per kernel thread: several threads may work on heap integers while one
// owns the pool.
static bool pool_kind[CFG_NUM_THREADS];

static bool *this_thread_kind(void)
{
	short int id = thread_get_id();

	assert(id >= 0 && id < CFG_NUM_THREADS);
	return &pool_kind[id];
}

void init_mp_tomcrypt(void)
{
	struct mempool *p = mempool_alloc_pool(mpi_pool_area, sizeof(mpi_pool_area), nullptr);

	if (!p)
		panic("bignum pool");
	mbedtls_mpi_mempool = p;
	assert(!mempool_default);
	mempool_default = p;
}

bool mpi_mempool_owns(const void *p)
{
	uintptr_t a = (uintptr_t)p;
	uintptr_t base = (uintptr_t)mpi_pool_area;

	return a >= base && a < base + sizeof(mpi_pool_area);
}

mpi_alloc_scope::mpi_alloc_scope(const mbedtls_mpi *dst)
{
	bool *k = this_thread_kind();

	prev_ = *k;
	*k = mbedtls_mpi_mempool && mpi_mempool_owns(dst);
}

mpi_alloc_scope::~mpi_alloc_scope()
{
	*this_thread_kind() = prev_;
}

// Mbed TLS zeroes limbs before it frees them and expects zeroed limbs from
// calloc, in both kinds.
void *mpi_mem_calloc(size_t nmemb, size_t size)
{
	if (*this_thread_kind())
		return mempool_calloc(mbedtls_mpi_mempool, nmemb, size);
	return calloc(nmemb, size);
}

void mpi_mem_free(void *ptr)
{
	if (mpi_mempool_owns(ptr))
		mempool_free(mbedtls_mpi_mempool, ptr);
	else
		free(ptr);
}
