// C library functions that the Debian crypto archives call and the kernel
// must provide itself. The kernel has no file system and no calendar: the
// file and time functions report failure. They are reachable only from
// library entry points the kernel never calls (Mbed TLS's file helpers and
// self tests); the console forms still write where a kernel writes.
#include <printk.h>
#include <stdarg.h>
#include <stdio.h>
#include <kernel/panic.h>
#include <time.h>
#include <trace.h>

extern "C" {

FILE *fopen(const char *path, const char *mode)
{
	return nullptr;
}

int fclose(FILE *f)
{
	return EOF;
}

size_t fread(void *ptr, size_t size, size_t nmemb, FILE *f)
{
	return 0;
}

size_t fwrite(const void *ptr, size_t size, size_t nmemb, FILE *f)
{
	return 0;
}

char *fgets(char *s, int size, FILE *f)
{
	return nullptr;
}

int ferror(FILE *f)
{
	return 1;
}

struct tm *gmtime_r(const time_t *t, struct tm *result)
{
	return nullptr;
}

// libsodium's Ed25519 code aborts on an impossible state.
void abort(void)
{
	panic("abort");
}

int puts(const char *s)
{
	trace_ext_puts(s);
	trace_ext_puts("\n");
	return 1;
}

int putchar(int c)
{
	char s[2] = { (char)c, '\0' };

	trace_ext_puts(s);
	return (unsigned char)c;
}

// The fortified printf of glibc's headers; flag selects checks the
// kernel's formatter does not need.
int __printf_chk(int flag, const char *fmt, ...)
{
	char buf[MAX_PRINT_SIZE];
	va_list ap;
	int n = 0;

	va_start(ap, fmt);
	n = vsnprintk(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	trace_ext_puts(buf);
	return n;
}

}
