// Access to the device tree embedded in the kernel image.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <types_ext.h>

#define DT_STATUS_DISABLED 0x0U
#define DT_STATUS_OK_NSEC 0x1U
#define DT_STATUS_OK_SEC 0x2U

extern "C" {
void *get_embedded_dt(void);
// The tree drivers use: the embedded one.
void *get_dt(void);
// The normal world's tree, or null: it is never used in this build.
void *get_external_dt(void);
void init_external_dt(unsigned long phys_dt);
// DT_STATUS_* bits for a node from its "status" and "secure-status".
int fdt_get_status(const void *fdt, int offs);
}
