// The board's JSON front for scripts: one request object a line in, one
// answer a line out.
#pragma once
#include "driver.h"

#include <istream>
#include <ostream>
#include <string>

namespace sim::nw {

// Answers one request line; sets *power_off when the board was powered off.
std::string json_answer(driver &d, const std::string &line, bool *power_off);
// Serves requests until end of input or power-off; returns the exit status.
int json_serve(driver &d, std::istream &in, std::ostream &out);

} // namespace sim::nw
