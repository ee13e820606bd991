// The kernel's version string: release, compiler and build date.
#pragma once

extern "C" const char core_v_str[];
