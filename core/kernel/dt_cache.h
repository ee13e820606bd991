// Building the node cache: for the embedded tree's first use only.
#pragma once

extern "C" {
// Caches every node's parent with the parent's cell counts, and every
// phandle, of fdt. A failure is logged and leaves no cache.
void dt_cache_build(const void *fdt);
}
