// The device tree embedded in the image. The node cache and driver probing
// (issue #18) extend this file.
#include <kernel/dt.h>
#include <kernel/panic.h>
#include <libfdt.h>
#include <string.h>
#include <trace.h>

extern "C" const uint8_t embedded_secure_dtb[];

static bool embedded_dt_checked;

void *get_embedded_dt(void)
{
	if (!embedded_dt_checked) {
		if (fdt_check_header(embedded_secure_dtb))
			panic("Invalid embedded DTB");
		embedded_dt_checked = true;
	}
	return (void *)embedded_secure_dtb;
}

void *get_dt(void)
{
	return get_embedded_dt();
}

void *get_external_dt(void)
{
	return NULL;
}

void init_external_dt(unsigned long phys_dt)
{
	// The normal world's tree is neither read nor changed in this build.
}

static bool status_is_okay(const char *s, int len)
{
	return (len == 5 && !memcmp(s, "okay", 5)) || (len == 3 && !memcmp(s, "ok", 3));
}

int fdt_get_status(const void *fdt, int offs)
{
	int len = 0;
	const char *status = (const char *)fdt_getprop(fdt, offs, "status", &len);
	int st = 0;

	if (!status || status_is_okay(status, len))
		st |= DT_STATUS_OK_NSEC;
	status = (const char *)fdt_getprop(fdt, offs, "secure-status", &len);
	if (!status)
		st |= (st & DT_STATUS_OK_NSEC) ? DT_STATUS_OK_SEC : 0;
	else if (status_is_okay(status, len))
		st |= DT_STATUS_OK_SEC;
	return st;
}
