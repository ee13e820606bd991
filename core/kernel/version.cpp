// The version banner's text, fixed at build time.
#include <conf.h>
#include <kernel/version.h>
#include <util.h>

#ifndef MIREL_VERSION_STRING
#define MIREL_VERSION_STRING "4.0.0"
#endif

extern "C" const char core_v_str[] = MIREL_VERSION_STRING " (gcc version " __VERSION__
				     ") #1 " __DATE__ " " __TIME__ " aarch64";
