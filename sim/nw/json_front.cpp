// The board's JSON front.
#include "json_front.h"

#include <nlohmann/json.hpp>

namespace sim::nw {

using nlohmann::json;

namespace {

json error(const std::string &why)
{
	return json{ { "error", why } };
}

json from_answer(driver &d, const answer &a, bool all_regs)
{
	if (a.st == call_result::status::stopped && d.brd().halted())
		return json{ { "halted", true }, { "reason", d.brd().halt_reason() } };
	if (!a.ok())
		return error(a.error);
	if (all_regs)
		return json{ { "a", std::vector<uint64_t>(a.a.begin(), a.a.end()) } };
	return json{ { "result", a.a[0] } };
}

unsigned get_core(const json &req)
{
	if (!req.contains("core"))
		return 0;
	return req.at("core").get<unsigned>();
}

json handle(driver &d, const json &req, bool *power_off)
{
	if (!req.is_object() || !req.contains("op") || !req["op"].is_string())
		return error("a request is an object with a string \"op\"");
	const std::string op = req["op"];

	if (op == "fast") {
		regs8 a = {};
		const json &arr = req.at("a");

		if (!arr.is_array() || arr.size() > 8)
			return error("\"a\" must be an array of at most 8 registers");
		for (size_t n = 0; n < arr.size(); n++)
			a[n] = arr[n].get<uint64_t>();
		return from_answer(d, d.fast_call(get_core(req), a), true);
	}
	if (op == "cpu_on")
		return from_answer(d, d.cpu_on(get_core(req)), false);
	if (op == "cpu_off")
		return from_answer(d, d.cpu_off(get_core(req)), false);
	if (op == "fiq")
		return from_answer(d, d.fiq(get_core(req)), false);
	if (op == "system_off") {
		json ans = from_answer(d, d.system_off(get_core(req)), false);
		*power_off = !ans.contains("error") && !ans.contains("halted");
		return ans;
	}
	return error("unknown op \"" + op + "\"");
}

} // namespace

std::string json_answer(driver &d, const std::string &line, bool *power_off)
{
	json ans;

	*power_off = false;
	if (d.brd().halted()) {
		ans = json{ { "halted", true }, { "reason", d.brd().halt_reason() } };
		return ans.dump();
	}
	try {
		ans = handle(d, json::parse(line), power_off);
	} catch (const json::exception &e) {
		ans = error(std::string("bad request: ") + e.what());
	}
	return ans.dump();
}

int json_serve(driver &d, std::istream &in, std::ostream &out)
{
	std::string line;

	while (std::getline(in, line)) {
		bool power_off = false;

		if (line.find_first_not_of(" \t\r") == std::string::npos)
			continue;
		out << json_answer(d, line, &power_off) << std::endl;
		if (power_off)
			return 0;
	}
	return 0;
}

} // namespace sim::nw
