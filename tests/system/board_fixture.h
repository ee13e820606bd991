// A freshly booted board for one test.
#pragma once
#include <board/board.h>
#include <nw/driver.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class BoardTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Boots with cfg (the console is captured, not printed).
	void boot(sim::board_config cfg = quiet_config());
	static sim::board_config quiet_config();

	// Console lines, without their "\r\n".
	std::vector<std::string> console_lines() const;
	// Console lines printed since the mark.
	std::vector<std::string> lines_since(size_t mark) const;
	size_t console_mark() const { return b->console().size(); }

	sim::nw::answer fast(unsigned core, const sim::nw::regs8 &a) { return d->fast_call(core, a); }

	std::unique_ptr<sim::board> b;
	std::unique_ptr<sim::nw::driver> d;
	bool boot_on_setup = true;
};

std::vector<std::string> split_lines(const std::string &text);
