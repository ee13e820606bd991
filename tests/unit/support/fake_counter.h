// Host stand-in for the generic counter and for device registers read
// through the I/O accessors, for code that waits on them.
#pragma once
#include <cstdint>
#include <functional>

namespace fake_counter {

// Host time at 24 MHz, no register model, counts cleared.
void reset();
void set_frequency(uint64_t cntfrq);
// The counter follows the host's monotonic clock at the frequency, from 0
// at the call (the board's own counter).
void use_host_time();
// Every CNTPCT read answers script(n), n counting the reads from 0.
void use_script(std::function<uint64_t(uint64_t n)> script);
void use_fixed(uint64_t value);
// The value a 32-bit register read at va answers, given the counter value of
// the latest CNTPCT read.
void set_register(std::function<uint32_t(uintptr_t va, uint64_t cnt)> reg);

uint64_t cnt_reads();
uint64_t isb_count();
uint64_t register_reads();

} // namespace fake_counter
