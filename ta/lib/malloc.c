// The TA heap: first fit over the heap array of the TA's header source,
// with neighbours merged on free.
#include <stdint.h>
#include <string.h>
#include <ta_kit.h>

// Blocks lie back to back in ta_heap, so a block's address plus its size gives the next one and no
// separate free list is needed. malloc takes the first free block that is large enough, free marks
// a block and then merges across the whole heap, and realloc builds on both. The first malloc sets
// the heap up.
struct block {
	size_t size; /* including this header */
	size_t free;
};

#define ALIGN 16u
#define HDR sizeof(struct block)

static struct block *first;

static struct block *next_of(struct block *b)
{
	return (struct block *)((uint8_t *)b + b->size);
}

static int in_heap(const void *p)
{
	return (const uint8_t *)p >= ta_heap && (const uint8_t *)p < ta_heap + ta_heap_size;
}

static void heap_init(void)
{
	size_t size = ta_heap_size & ~(size_t)(ALIGN - 1);

	first = (struct block *)ta_heap;
	first->size = size;
	first->free = 1;
}

void *malloc(size_t size)
{
	size_t need;

	if (!first)
		heap_init();
	// Keeps the sum below from wrapping for a huge size.
	if (size > ta_heap_size)
		return NULL;
	// With a 16-byte header, size 20 gives 20 + 16 + 15 = 51, rounded down to 48.
	need = (size + HDR + ALIGN - 1) & ~(size_t)(ALIGN - 1);
	for (struct block *b = first; in_heap(b) && b->size; b = next_of(b)) {
		if (!b->free || b->size < need)
			continue;
		// A remainder too small for a header and 16 bytes stays with the block: need 48 from a
		// block of 64 hands out all 64.
		if (b->size - need >= HDR + ALIGN) {
			struct block *rest = (struct block *)((uint8_t *)b + need);

			rest->size = b->size - need;
			rest->free = 1;
			b->size = need;
		}
		b->free = 0;
		return b + 1;
	}
	return NULL;
}

void free(void *p)
{
	struct block *b;

	if (!p)
		return;
	b = (struct block *)p - 1;
	if (!in_heap(b) || b->free)
		TEE_Panic(TEE_ERROR_BAD_PARAMETERS);
	b->free = 1;
	for (b = first; in_heap(b) && b->size; b = next_of(b)) {
		// Repeats on the same block, so a whole run of free neighbours becomes one.
		while (b->free && in_heap(next_of(b)) && next_of(b)->free)
			b->size += next_of(b)->size;
	}
}

void *realloc(void *p, size_t size)
{
	struct block *b;
	void *n;

	if (!p)
		return malloc(size);
	b = (struct block *)p - 1;
	if (!in_heap(b) || b->free)
		TEE_Panic(TEE_ERROR_BAD_PARAMETERS);
	if (b->size - HDR >= size)
		return p;
	n = malloc(size);
	// The old block is still allocated and unchanged here.
	if (!n)
		return NULL;
	// Copies the old block's full capacity, which fits because the new size is larger.
	memcpy(n, p, b->size - HDR);
	free(p);
	return n;
}
