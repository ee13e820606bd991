// Device register access through the kernel's own mapping.
#pragma once
#include <stdint.h>
#include <arm64.h>
#include <types_ext.h>

static inline uint8_t io_read8(vaddr_t a) { return (uint8_t)arch_mmio_read(a, 1); }
static inline uint16_t io_read16(vaddr_t a) { return (uint16_t)arch_mmio_read(a, 2); }
static inline uint32_t io_read32(vaddr_t a) { return (uint32_t)arch_mmio_read(a, 4); }
static inline uint64_t io_read64(vaddr_t a) { return arch_mmio_read(a, 8); }
static inline void io_write8(vaddr_t a, uint8_t v) { arch_mmio_write(a, 1, v); }
static inline void io_write16(vaddr_t a, uint16_t v) { arch_mmio_write(a, 2, v); }
static inline void io_write32(vaddr_t a, uint32_t v) { arch_mmio_write(a, 4, v); }
static inline void io_write64(vaddr_t a, uint64_t v) { arch_mmio_write(a, 8, v); }

static inline void io_setbits32(vaddr_t a, uint32_t set) { io_write32(a, io_read32(a) | set); }
static inline void io_clrbits32(vaddr_t a, uint32_t clr) { io_write32(a, io_read32(a) & ~clr); }
static inline void io_clrsetbits32(vaddr_t a, uint32_t clr, uint32_t set)
{
	io_write32(a, (io_read32(a) & ~clr) | set);
}
static inline void io_mask32(vaddr_t a, uint32_t val, uint32_t mask)
{
	io_write32(a, (io_read32(a) & ~mask) | (val & mask));
}

// A device base: physical address and the lazily looked-up virtual one.
struct io_pa_va {
	paddr_t pa;
	vaddr_t va;
};

extern "C" vaddr_t io_pa_or_va(struct io_pa_va *p, size_t len);
extern "C" vaddr_t io_pa_or_va_secure(struct io_pa_va *p, size_t len);
extern "C" vaddr_t io_pa_or_va_nsec(struct io_pa_va *p, size_t len);
