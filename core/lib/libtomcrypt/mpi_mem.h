// Where the limbs of Mbed TLS integers come from. Debian's Mbed TLS has no
// pool integers, so its bignum module's calloc and free are redirected at
// link time to the two hooks below, and the glue tells the hooks which kind
// of integer it is about to write: a pool integer (its record lies in the
// bignum pool, as LibTomCrypt's do) takes its limbs, and those of the call's
// temporaries, from the pool; any other takes them from the heap.
#pragma once
#include <stddef.h>
#include <mbedtls/bignum.h>

// Size of the bignum pool's area, which is also the default scratch pool.
#define MPI_MEMPOOL_SIZE 47104

struct mempool;

extern "C" {
// The bignum pool; null until crypto_init.
extern struct mempool *mbedtls_mpi_mempool;

// Creates the bignum pool over its static area and makes it the default
// scratch pool; once only.
void init_mp_tomcrypt(void);

// True when p lies in the bignum pool's area.
bool mpi_mempool_owns(const void *p);

// Mbed TLS's bignum module allocates and frees limbs here.
void *mpi_mem_calloc(size_t nmemb, size_t size);
void mpi_mem_free(void *ptr);
}

// While it lives, the calling thread's bignum allocations follow the kind of
// the integer dst: from the pool when dst is a pool integer.
class mpi_alloc_scope {
public:
	explicit mpi_alloc_scope(const mbedtls_mpi *dst);
	~mpi_alloc_scope();
	mpi_alloc_scope(const mpi_alloc_scope &) = delete;
	mpi_alloc_scope &operator=(const mpi_alloc_scope &) = delete;

private:
	bool prev_;
};
