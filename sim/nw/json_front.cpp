// The board's JSON front.
#include "json_front.h"

#include <nlohmann/json.hpp>

#include <optional>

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

const struct {
	const char *name;
	uint64_t type;
} param_types[] = {
	{ "none", MIREL_MSG_ATTR_TYPE_NONE },
	{ "value_input", MIREL_MSG_ATTR_TYPE_VALUE_INPUT },
	{ "value_output", MIREL_MSG_ATTR_TYPE_VALUE_OUTPUT },
	{ "value_inout", MIREL_MSG_ATTR_TYPE_VALUE_INOUT },
	{ "rmem_input", MIREL_MSG_ATTR_TYPE_RMEM_INPUT },
	{ "rmem_output", MIREL_MSG_ATTR_TYPE_RMEM_OUTPUT },
	{ "rmem_inout", MIREL_MSG_ATTR_TYPE_RMEM_INOUT },
	{ "tmem_input", MIREL_MSG_ATTR_TYPE_TMEM_INPUT },
	{ "tmem_output", MIREL_MSG_ATTR_TYPE_TMEM_OUTPUT },
	{ "tmem_inout", MIREL_MSG_ATTR_TYPE_TMEM_INOUT },
};

std::string type_name(uint64_t type)
{
	for (const auto &t : param_types)
		if (t.type == type)
			return t.name;
	return std::to_string(type);
}

// A parameter from its JSON form: "attr" a type name (or a number for the
// raw attribute), the fields of the message block's union by their names.
bool param_from_json(const json &j, mirel_msg_param *p, std::string *why)
{
	if (!j.is_object() || !j.contains("attr")) {
		*why = "a parameter is an object with \"attr\"";
		return false;
	}
	const json &attr = j["attr"];
	if (attr.is_number_unsigned()) {
		p->attr = attr.get<uint64_t>();
	} else if (attr.is_string()) {
		bool found = false;

		for (const auto &t : param_types)
			if (attr.get<std::string>() == t.name) {
				p->attr = t.type;
				found = true;
			}
		if (!found) {
			*why = "unknown parameter type \"" + attr.get<std::string>() + "\"";
			return false;
		}
	} else {
		*why = "\"attr\" is a type name or a number";
		return false;
	}
	if (j.value("meta", false))
		p->attr |= MIREL_MSG_ATTR_META;
	if (j.value("noncontig", false))
		p->attr |= MIREL_MSG_ATTR_NONCONTIG;
	uint64_t type = p->attr & MIREL_MSG_ATTR_TYPE_MASK;
	if (type >= MIREL_MSG_ATTR_TYPE_VALUE_INPUT && type <= MIREL_MSG_ATTR_TYPE_VALUE_INOUT) {
		p->u.value.a = j.value("a", uint64_t(0));
		p->u.value.b = j.value("b", uint64_t(0));
		p->u.value.c = j.value("c", uint64_t(0));
	} else if (type >= MIREL_MSG_ATTR_TYPE_RMEM_INPUT && type <= MIREL_MSG_ATTR_TYPE_RMEM_INOUT) {
		p->u.rmem.offs = j.value("offs", uint64_t(0));
		p->u.rmem.size = j.value("size", uint64_t(0));
		p->u.rmem.shm_ref = j.value("shm_ref", uint64_t(0));
	} else {
		p->u.tmem.buf_ptr = j.value("buf_ptr", uint64_t(0));
		p->u.tmem.size = j.value("size", uint64_t(0));
		p->u.tmem.shm_ref = j.value("shm_ref", uint64_t(0));
	}
	return true;
}

json param_to_json(const mirel_msg_param &p)
{
	uint64_t type = p.attr & MIREL_MSG_ATTR_TYPE_MASK;
	json j = { { "attr", type_name(type) } };

	if (p.attr & MIREL_MSG_ATTR_META)
		j["meta"] = true;
	if (p.attr & MIREL_MSG_ATTR_NONCONTIG)
		j["noncontig"] = true;
	if (type >= MIREL_MSG_ATTR_TYPE_VALUE_INPUT && type <= MIREL_MSG_ATTR_TYPE_VALUE_INOUT) {
		j["a"] = p.u.value.a;
		j["b"] = p.u.value.b;
		j["c"] = p.u.value.c;
	} else if (type >= MIREL_MSG_ATTR_TYPE_RMEM_INPUT && type <= MIREL_MSG_ATTR_TYPE_RMEM_INOUT) {
		j["offs"] = p.u.rmem.offs;
		j["size"] = p.u.rmem.size;
		j["shm_ref"] = p.u.rmem.shm_ref;
	} else if (type != MIREL_MSG_ATTR_TYPE_NONE) {
		j["buf_ptr"] = p.u.tmem.buf_ptr;
		j["size"] = p.u.tmem.size;
		j["shm_ref"] = p.u.tmem.shm_ref;
	}
	return j;
}

json std_call(driver &d, unsigned core, const json &req)
{
	const json &jm = req.at("msg");
	message m;
	std::string why;

	if (!jm.is_object())
		return error("\"msg\" is an object");
	const json params = jm.value("params", json::array());
	if (!params.is_array() || params.size() > MIREL_MSG_MAX_NUM_PARAMS)
		return error("\"params\" is an array of at most 127 parameters");
	uint32_t num_params = jm.value("num_params", (uint32_t)params.size());
	if (num_params != params.size())
		return error("\"num_params\" disagrees with the parameters given");
	m.hdr.cmd = jm.value("cmd", 0u);
	m.hdr.func = jm.value("func", 0u);
	m.hdr.session = jm.value("session", 0u);
	m.hdr.cancel_id = jm.value("cancel_id", 0u);
	m.hdr.num_params = num_params;
	m.params.resize(params.size());
	for (size_t n = 0; n < params.size(); n++)
		if (!param_from_json(params[n], &m.params[n], &why))
			return error(why);

	msg_options opt;
	opt.rpc_arg = req.value("rpc_arg", false);
	answer a = d.call_msg(core, m, opt);
	json ans = from_answer(d, a, false);
	if (ans.contains("error") || ans.contains("halted"))
		return ans;
	json out = { { "cmd", m.hdr.cmd }, { "func", m.hdr.func }, { "session", m.hdr.session },
		     { "cancel_id", m.hdr.cancel_id }, { "ret", m.hdr.ret },
		     { "ret_origin", m.hdr.ret_origin }, { "num_params", m.hdr.num_params },
		     { "params", json::array() } };
	for (const mirel_msg_param &p : m.params)
		out["params"].push_back(param_to_json(p));
	ans["msg"] = out;
	return ans;
}

std::string to_hex(const std::vector<uint8_t> &data)
{
	static const char digits[] = "0123456789abcdef";
	std::string s;

	for (uint8_t b : data) {
		s += digits[b >> 4];
		s += digits[b & 0xf];
	}
	return s;
}

bool from_hex(const std::string &s, std::vector<uint8_t> *out)
{
	auto val = [](char c) {
		return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 :
		       c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
	};
	if (s.size() % 2)
		return false;
	for (size_t n = 0; n < s.size(); n += 2) {
		int hi = val(s[n]), lo = val(s[n + 1]);

		if (hi < 0 || lo < 0)
			return false;
		out->push_back((uint8_t)(hi << 4 | lo));
	}
	return true;
}

json shm_op(driver &d, const std::string &op, const json &req)
{
	shm_pool &pool = d.pool();

	if (op == "shm_alloc") {
		size_t size = req.at("size").get<size_t>();
		std::optional<shm_buffer> buf = req.value("noncontig", false) ? pool.alloc_pagelist(size)
									       : pool.alloc_contig(size);
		if (!buf)
			return error("no shared memory left");
		return json{ { "cookie", buf->cookie }, { "pa", buf->pa }, { "size", buf->size },
			     { "noncontig", !buf->contiguous }, { "pages", buf->pages } };
	}
	uint64_t cookie = req.at("cookie").get<uint64_t>();
	if (op == "shm_free")
		return pool.free(cookie) ? json{ { "result", 0 } } : error("no such buffer");
	size_t offset = req.value("offset", size_t(0));
	if (op == "shm_write") {
		std::vector<uint8_t> data;

		if (!from_hex(req.at("data").get<std::string>(), &data))
			return error("\"data\" is a string of hexadecimal digits");
		return pool.write(cookie, offset, data.data(), data.size()) ? json{ { "result", 0 } }
									      : error("outside the buffer");
	}
	std::vector<uint8_t> data(req.at("size").get<size_t>());
	if (!pool.read(cookie, offset, data.data(), data.size()))
		return error("outside the buffer");
	return json{ { "data", to_hex(data) } };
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

	if (op == "fast" || op == "raw_std") {
		regs8 a = {};
		const json &arr = req.at("a");

		if (!arr.is_array() || arr.size() > 8)
			return error("\"a\" must be an array of at most 8 registers");
		for (size_t n = 0; n < arr.size(); n++)
			a[n] = arr[n].get<uint64_t>();
		if (op == "fast")
			return from_answer(d, d.fast_call(get_core(req), a), true);
		answer ans = d.std_call_raw(get_core(req), a);
		if (ans.ok())
			return json{ { "a", std::vector<uint64_t>(ans.a.begin(), ans.a.begin() + 4) } };
		return from_answer(d, ans, false);
	}
	if (op == "std")
		return std_call(d, get_core(req), req);
	if (op == "shm_alloc" || op == "shm_write" || op == "shm_read" || op == "shm_free")
		return shm_op(d, op, req);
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
