// Host stand-in for the MMU state that device-tree code asserts.
#pragma once

// What cpu_mmu_enabled answers; on by default.
extern bool fake_mmu_enabled;
