// A freshly booted board for one test.
#include "board_fixture.h"

// Splits at '\n' and drops one trailing '\r' per line. A final newline adds no empty last element,
// so "a\r\n\r\nb\r\n" gives "a", "", "b", and empty text gives an empty vector.
std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t pos = 0;

	while (pos < text.size()) {
		size_t e = text.find('\n', pos);
		std::string l = text.substr(pos, e == std::string::npos ? std::string::npos : e - pos);

		if (!l.empty() && l.back() == '\r')
			l.pop_back();
		lines.push_back(l);
		if (e == std::string::npos)
			break;
		pos = e + 1;
	}
	return lines;
}

sim::board_config BoardTest::quiet_config()
{
	sim::board_config cfg;

	cfg.console = nullptr;
	return cfg;
}

void BoardTest::SetUp()
{
	if (boot_on_setup)
		boot();
}

void BoardTest::boot(sim::board_config cfg)
{
	b = std::make_unique<sim::board>(cfg);
	d = std::make_unique<sim::nw::driver>(*b);
	sim::call_result r = b->boot();
	// A failed boot returns from this function only; the caller's next statement still runs.
	ASSERT_TRUE(r.ok()) << r.error << "\n" << b->console();
}

void BoardTest::TearDown()
{
	// The driver was built on *b, so it goes before the board.
	d.reset();
	b.reset();
}

std::vector<std::string> BoardTest::console_lines() const
{
	return split_lines(b->console());
}

std::vector<std::string> BoardTest::lines_since(size_t mark) const
{
	// The mark is a byte offset into the console text; substr throws if it lies past the end.
	return split_lines(b->console().substr(mark));
}
