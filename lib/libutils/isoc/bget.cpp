// Block layer of the heap: first fit over boundary-tagged blocks, with the
// free list and the neighbour tags checked on every operation so that a
// corrupted heap stops the system instead of spreading.
#include <assert.h>
#include <bget.h>
#include <string.h>
#include <types_ext.h>
#include <util.h>

#define BH(p) ((struct bhead *)(p))
#define BFH(p) ((struct bfhead *)(p))

static constexpr bufsize bhead_size = sizeof(struct bhead);
static constexpr bufsize bfhead_size = sizeof(struct bfhead);
static constexpr uint8_t wipe_byte = 0x55;

static_assert(sizeof(struct bhead) % SizeQuant == 0);
static_assert(sizeof(struct bfhead) % SizeQuant == 0);

static void link_at_tail(struct bpoolset *poolset, struct bfhead *b)
{
	assert(poolset->freelist.ql.blink->ql.flink == &poolset->freelist);
	assert(poolset->freelist.ql.flink->ql.blink == &poolset->freelist);
	b->ql.flink = &poolset->freelist;
	b->ql.blink = poolset->freelist.ql.blink;
	poolset->freelist.ql.blink->ql.flink = b;
	poolset->freelist.ql.blink = b;
}

static void unlink_block(struct bfhead *b)
{
	b->ql.blink->ql.flink = b->ql.flink;
	b->ql.flink->ql.blink = b->ql.blink;
}

// Carves the allocation whose header is at hdr out of free block b.
static void *carve(struct bpoolset *poolset, struct bfhead *b, vaddr_t hdr,
		   bufsize needed)
{
	struct bhead *b_next = BH((char *)b + b->bh.bsize);
	vaddr_t end = (vaddr_t)b_next;
	struct bhead *ba = nullptr;
	bufsize bsize = 0;

	assert(b_next->prevfree == b->bh.bsize);
	b_next->prevfree = 0;
	assert(b->ql.blink->ql.flink == b);
	assert(b->ql.flink->ql.blink == b);

	if (hdr == (vaddr_t)b) {
		unlink_block(b);
		ba = &b->bh;
		bsize = b->bh.bsize;
	} else {
		// The remainder below keeps b's place on the list.
		ba = BH(hdr);
		bsize = end - hdr;
		ba->prevfree = hdr - (vaddr_t)b;
		b->bh.bsize = ba->prevfree;
	}

	// Only large alignments leave an excess worth a free block of its own.
	if (bsize - needed > 2 * SizeQuant) {
		b = BFH((char *)ba + needed);
		b->bh.prevfree = 0;
		b->bh.bsize = bsize - needed;
		link_at_tail(poolset, b);
		assert(BH((char *)b + b->bh.bsize) == b_next);
		b_next->prevfree = b->bh.bsize;
		bsize = needed;
	}

	ba->bsize = -bsize;
	poolset->totalloc += bsize;
	poolset->numget++;
	return (char *)ba + bhead_size;
}

void *bget(bufsize requested_align, bufsize hdr_size, bufsize size,
	   struct bpoolset *poolset)
{
	bufsize align = 0;
	bufsize pl_size = 0;
	bufsize needed = 0;

	assert(size > 0);
	if (requested_align < 0 ||
	    (requested_align && !IS_POWER_OF_TWO(requested_align)))
		return nullptr;
	if (hdr_size < 0 || hdr_size % BGET_HDR_QUANTUM)
		return nullptr;
	align = MAX(requested_align, (bufsize)SizeQuant);

	if (size < (bufsize)SizeQ)
		size = SizeQ;
	if (ADD_OVERFLOW(size, SizeQuant - 1, &pl_size))
		return nullptr;
	pl_size = ROUNDDOWN(pl_size, (bufsize)SizeQuant);
	if (ADD_OVERFLOW(pl_size, bhead_size, &needed) ||
	    ADD_OVERFLOW(needed, hdr_size, &needed))
		return nullptr;

	for (struct bfhead *b = poolset->freelist.ql.flink;
	     b != &poolset->freelist; b = b->ql.flink) {
		if (b->bh.bsize < needed)
			continue;

		// The payload goes as high as the alignment allows, so free
		// blocks shrink from their top.
		vaddr_t start = (vaddr_t)b;
		vaddr_t pl = ROUNDDOWN(start + b->bh.bsize - pl_size, (vaddr_t)align);

		if (pl < start + hdr_size + bhead_size)
			continue;
		vaddr_t hdr = pl - hdr_size - bhead_size;
		// A remainder below must hold a free-block header. When it
		// could not, the whole block still serves if its own start
		// gives an aligned payload: the excess then stays inside the
		// allocation instead of the request failing.
		if (hdr != start && hdr - start < (vaddr_t)bfhead_size) {
			if ((start + bhead_size + hdr_size) & (align - 1))
				continue;
			hdr = start;
		}
		return carve(poolset, b, hdr, needed);
	}
	return nullptr;
}

void *bgetz(bufsize requested_align, bufsize hdr_size, bufsize size,
	    struct bpoolset *poolset)
{
	char *buf = (char *)bget(requested_align, hdr_size, size, poolset);

	if (buf) {
		struct bhead *b = BH(buf - bhead_size);
		bufsize rsize = -b->bsize - bhead_size;

		assert(rsize >= size);
		memset(buf, 0, rsize);
	}
	return buf;
}

void brel(void *buf, struct bpoolset *poolset, bool wipe)
{
	struct bfhead *b = nullptr;
	struct bfhead *bn = nullptr;
	char *wipe_start = nullptr;
	char *wipe_end = nullptr;
	bufsize size = 0;

	poolset->numrel++;
	assert(buf != NULL);
	b = BFH((char *)buf - bhead_size);
	assert(b->bh.bsize < 0);
	assert(BH((char *) b - b->bh.bsize)->prevfree == 0);
	size = -b->bh.bsize;
	poolset->totalloc -= size;
	assert(poolset->totalloc >= 0);

	if (b->bh.prevfree) {
		// The free block below absorbs this one, header and all.
		assert(BH((char *) b - b->bh.prevfree)->bsize == b->bh.prevfree);
		wipe_start = (char *)b;
		wipe_end = (char *)b + size;
		b = BFH((char *)b - b->bh.prevfree);
		b->bh.bsize += size;
	} else {
		b->bh.bsize = size;
		link_at_tail(poolset, b);
		wipe_start = (char *)b + bfhead_size;
		wipe_end = (char *)b + size;
	}

	bn = BFH((char *)b + b->bh.bsize);
	if (bn->bh.bsize > 0) {
		assert(BH((char *) bn + bn->bh.bsize)->prevfree == bn->bh.bsize);
		assert(bn->ql.blink->ql.flink == bn);
		assert(bn->ql.flink->ql.blink == bn);
		unlink_block(bn);
		b->bh.bsize += bn->bh.bsize;
		wipe_end += bfhead_size;
	}

	if (wipe)
		memset(wipe_start, wipe_byte, wipe_end - wipe_start);

	bn = BFH((char *)b + b->bh.bsize);
	assert(bn->bh.bsize < 0);
	bn->bh.prevfree = b->bh.bsize;
}

void bpool(void *buf, bufsize len, struct bpoolset *poolset)
{
	struct bfhead *b = BFH(buf);
	struct bhead *bn = nullptr;

	// Below one header the unsigned difference wraps and fails the check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
	assert(len - sizeof(struct bhead) <= -((bufsize) ESent + 1));
#pragma GCC diagnostic pop

	b->bh.prevfree = 0;
	b->bh.bsize = len - bhead_size;
	link_at_tail(poolset, b);

	bn = BH((char *)buf + len - bhead_size);
	bn->prevfree = b->bh.bsize;
	bn->bsize = ESent;
}
