// strdup on the kernel heap (the nexus heap is the same one).
#include <malloc.h>
#include <string.h>
#include <string_ext.h>

char *nex_strdup(const char *s)
{
	size_t len = strlen(s) + 1;
	char *p = (char *)nex_malloc(len);

	if (p)
		memcpy(p, s, len);
	return p;
}
