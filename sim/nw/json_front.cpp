// The board's JSON front.
#include "json_front.h"

#include "tee_client_api.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace sim::nw {

using nlohmann::json;

namespace {

// Answers requests of one JSON object per line by running them on the TEE driver. json_serve reads
// the lines, json_answer parses one and turns JSON exceptions into an error reply, and handle
// picks the operation by "op". Raw SMCs and power requests go straight to the driver, "std" builds
// a message block, the shm operations work on the driver's pool, and session operations go through
// the client library. Once the board has halted, json_answer replies with the halt reason and runs
// nothing more.
json error(const std::string &why)
{
	return json{ { "error", why } };
}

// Maps a driver answer to one of four replies. The halt test comes first because a stopped core
// also fails ok(), and a panic has to be reported as "halted" with its reason, not as a plain
// "error". Callers tell success from failure by the absence of those two keys.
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

// Read in both directions: names to attribute types for requests, types to names for replies. A
// type added here also needs a place in the range tests of param_from_json and param_to_json,
// which choose the union member.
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
	// A type outside the table is shown as its decimal number, in a string.
	return std::to_string(type);
}

// A parameter from its JSON form: "attr" a type name (or a number for the
// raw attribute), the fields of the message block's union by their names.
bool param_from_json(const json &j, mirel_msg_param *p, std::string *why)
{
	// The key must be known to exist before the lookup below: operator[] on a const json has no
	// defined result for a missing key.
	if (!j.is_object() || !j.contains("attr")) {
		*why = "a parameter is an object with \"attr\"";
		return false;
	}
	const json &attr = j["attr"];
	if (attr.is_number_unsigned()) {
		// A raw number is taken whole, so it can carry flag bits or a type the table lacks. The
		// "meta" and "noncontig" keys below only add bits, they never clear any.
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
	// The type is taken from the final attribute, so a raw number and a name choose the same union
	// member. Whatever is neither a value nor an rmem type, "none" included, is filled in as tmem.
	// Fields left out become 0.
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
	// Mirrors the choice of union member in param_from_json, except that "none" gets no fields in
	// the reply.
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
	// A missing "msg" throws here, and json_answer turns that into a "bad request" reply.
	const json &jm = req.at("msg");
	message m;
	std::string why;

	if (!jm.is_object())
		return error("\"msg\" is an object");
	const json params = jm.value("params", json::array());
	if (!params.is_array() || params.size() > MIREL_MSG_MAX_NUM_PARAMS)
		return error("\"params\" is an array of at most 127 parameters");
	uint32_t num_params = jm.value("num_params", (uint32_t)params.size());
	// call_msg lays out the block by the number of parameters held while the header carries
	// num_params, so the two must agree before the block is built.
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
	// Only a call that ran to its end has a message worth reporting; here ans holds just "result",
	// the SMC's a0. The kernel's own verdict on the message is in "ret" and "ret_origin".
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

	// Two digits per byte, high nibble first: 0xa7 gives "a7".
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
	// Digits come in pairs, so an odd length is refused, while an empty string succeeds and adds
	// nothing. "3F" gives 3 and 15, hence 3 << 4 | 15 = 63. Bytes are appended to out, and those
	// before a bad digit stay there, so callers drop out on failure.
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
	// The operations from here on name an existing buffer, so a missing cookie throws.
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
	// Only shm_read is left, as handle passes no other operation here.
	std::vector<uint8_t> data(req.at("size").get<size_t>());
	if (!pool.read(cookie, offset, data.data(), data.size()))
		return error("outside the buffer");
	return json{ { "data", to_hex(data) } };
}

unsigned get_core(const json &req)
{
	// Requests that name no core run on core 0; a "core" that is not a number throws.
	if (!req.contains("core"))
		return 0;
	return req.at("core").get<unsigned>();
}

// The session calls through the client library. A parameter's buffers
// live in the request's own storage until its answer is built.
struct op_params {
	TEEC_Operation op = {};
	// Backing bytes of the temporary references: op points into these vectors, so they must not be
	// resized once a parameter has been set up.
	std::vector<uint8_t> data[TEEC_CONFIG_PAYLOAD_REF_COUNT];
	// Registered references point at these entries, which ties op to this very object: a copy
	// would still point into the first one.
	TEEC_SharedMemory shm[TEEC_CONFIG_PAYLOAD_REF_COUNT] = {};
	size_t count = 0;
};

// Serves session_params by name and session_params_out by type. Both then sort the types by
// numeric range, with the whole and partial references as the highest group.
const struct {
	const char *name;
	uint32_t type;
} teec_types[] = {
	{ "none", TEEC_NONE },
	{ "value_input", TEEC_VALUE_INPUT },
	{ "value_output", TEEC_VALUE_OUTPUT },
	{ "value_inout", TEEC_VALUE_INOUT },
	{ "memref_temp_input", TEEC_MEMREF_TEMP_INPUT },
	{ "memref_temp_output", TEEC_MEMREF_TEMP_OUTPUT },
	{ "memref_temp_inout", TEEC_MEMREF_TEMP_INOUT },
	{ "memref_whole", TEEC_MEMREF_WHOLE },
	{ "memref_partial_input", TEEC_MEMREF_PARTIAL_INPUT },
	{ "memref_partial_output", TEEC_MEMREF_PARTIAL_OUTPUT },
	{ "memref_partial_inout", TEEC_MEMREF_PARTIAL_INOUT },
};

bool session_params(driver &d, const json &req, op_params *o, std::string *why)
{
	if (!req.contains("params"))
		return true;
	const json &ps = req.at("params");
	if (!ps.is_array() || ps.size() > TEEC_CONFIG_PAYLOAD_REF_COUNT) {
		*why = "\"params\" is an array of at most 4 parameters";
		return false;
	}
	// Kept so that the reply lists the parameters the request gave, not all the slots of the
	// operation.
	o->count = ps.size();
	for (size_t n = 0; n < ps.size(); n++) {
		const json &p = ps[n];
		TEEC_Parameter *tp = &o->op.params[n];
		// Marks a name not found; parameter types fit in four bits, so no real one equals 0xff.
		uint32_t type = 0xff;

		if (!p.is_object() || !p.contains("type") || !p["type"].is_string()) {
			*why = "a parameter is an object with a string \"type\"";
			return false;
		}
		for (const auto &t : teec_types)
			if (p["type"].get<std::string>() == t.name)
				type = t.type;
		if (type == 0xff) {
			*why = "unknown parameter type \"" + p["type"].get<std::string>() + "\"";
			return false;
		}
		// Each parameter has its own nibble: a value_input (1) in slot 0 and a memref_temp_output
		// (6) in slot 1 give 0x61.
		o->op.paramTypes |= type << (4 * n);
		if (type >= TEEC_VALUE_INPUT && type <= TEEC_VALUE_INOUT) {
			tp->value.a = p.value("a", 0u);
			tp->value.b = p.value("b", 0u);
		} else if (type >= TEEC_MEMREF_TEMP_INPUT && type <= TEEC_MEMREF_TEMP_INOUT) {
			// A null reference keeps its size but has no storage, and session_params_out
			// recognises it by the null pointer.
			if (p.value("null", false)) {
				tp->tmpref = { nullptr, p.value("size", size_t(0)) };
				continue;
			}
			if (p.contains("data") &&
			    !from_hex(p.at("data").get<std::string>(), &o->data[n])) {
				*why = "\"data\" is a string of hexadecimal digits";
				return false;
			}
			size_t size = p.value("size", o->data[n].size());
			// "size" can enlarge the buffer beyond the data but not cut it. Three bytes of data
			// with size 8 give 8 bytes, the last five zero; with size 2 they stay 3.
			if (size < o->data[n].size())
				size = o->data[n].size();
			// At least one byte is held so that data() is not null: an empty buffer must stay
			// distinct from a "null" one, though its size is still passed as 0.
			o->data[n].resize(size ? size : 1);
			tp->tmpref = { o->data[n].data(), size };
		} else if (type >= TEEC_MEMREF_WHOLE) {
			std::optional<shm_buffer> b = d.pool().find(p.at("cookie").get<uint64_t>());
			// The reference below is one pointer and a length, which can describe only a buffer in
			// a single physical run.
			if (!b || !b->contiguous) {
				*why = "\"cookie\" names no contiguous driver buffer";
				return false;
			}
			// The buffer is the driver's own: the kernel sees it in
			// place, no copy stands between.
			o->shm[n] = { d.pool().ptr(b->pa, b->size), b->size,
				      TEEC_MEM_INPUT | TEEC_MEM_OUTPUT, nullptr, b->cookie, false,
				      true };
			tp->memref = { &o->shm[n], p.value("size", size_t(0)),
				       p.value("offset", size_t(0)) };
		}
	}
	return true;
}

json session_params_out(const op_params &o)
{
	json out = json::array();

	for (size_t n = 0; n < o.count; n++) {
		uint32_t type = TEEC_PARAM_TYPE_GET(o.op.paramTypes, n);
		const TEEC_Parameter *tp = &o.op.params[n];
		json j;

		for (const auto &t : teec_types)
			if (t.type == type)
				j["type"] = t.name;
		if (type >= TEEC_VALUE_INPUT && type <= TEEC_VALUE_INOUT) {
			j["a"] = tp->value.a;
			j["b"] = tp->value.b;
		} else if (type >= TEEC_MEMREF_TEMP_INPUT && type <= TEEC_MEMREF_TEMP_INOUT) {
			// The size is the one left in the operation after the call and may exceed the buffer.
			// The data is therefore cut to what is stored: a 4-byte buffer with a returned size of
			// 16 shows "size" 16 and 4 bytes of data. Pure inputs report their size alone.
			j["size"] = tp->tmpref.size;
			if (!tp->tmpref.buffer)
				j["null"] = true;
			else if (type != TEEC_MEMREF_TEMP_INPUT)
				j["data"] = to_hex(std::vector<uint8_t>(
					o.data[n].begin(),
					o.data[n].begin() + std::min(tp->tmpref.size, o.data[n].size())));
		} else if (type >= TEEC_MEMREF_WHOLE) {
			j["cookie"] = o.shm[n].imp_cookie;
			j["offset"] = tp->memref.offset;
			j["size"] = tp->memref.size;
		}
		out.push_back(j);
	}
	return out;
}

json result(TEEC_Result res, uint32_t origin)
{
	// A failed TEEC call is still a served request: its code goes in "ret", and "error" is kept
	// for requests that could not be carried out.
	return json{ { "ret", res }, { "origin", origin } };
}

json session_op(driver &d, const std::string &op, const json &req)
{
	unsigned core = get_core(req);
	// The context lives for this request only. Between requests a session is just its number, from
	// which a TEEC_Session is rebuilt each time.
	TEEC_Context ctx = { &d, core };
	uint32_t origin = 0;
	std::string why;

	if (op == "register" || op == "unregister") {
		uint64_t cookie = req.at("cookie").get<uint64_t>();
		TEEC_Result res = op == "register" ? teec_register_cookie(d, core, cookie, &origin)
						   : teec_unregister_cookie(d, core, cookie, &origin);
		return result(res, origin);
	}
	if (op == "close" || op == "cancel") {
		TEEC_Session s = { &ctx, req.at("session").get<uint32_t>() };
		// The close call hands back no origin, so the reply states the TEE.
		if (op == "close")
			return result(teec_close_session_result(&s), TEEC_ORIGIN_TEE);
		TEEC_Result res = teec_cancel_result(&s, req.at("cancel_id").get<uint32_t>(),
						     &origin);
		return result(res, origin);
	}

	op_params o;
	if (!session_params(d, req, &o, &why))
		return error(why);
	if (op == "open") {
		TEEC_UUID uuid;
		TEEC_Session s = {};
		uint32_t gid = req.value("gid", 0u);

		if (!teec_uuid_from_string(req.at("uuid").get<std::string>().c_str(), &uuid))
			return error("\"uuid\" is a UUID string");
		TEEC_Result res = TEEC_OpenSession(&ctx, &s, &uuid, req.value("login", 0u), &gid,
						   &o.op, &origin);
		json ans = result(res, origin);
		// The id means something only after a successful open, so a failed one reports 0.
		ans["session"] = res == TEEC_SUCCESS ? s.imp_session_id : 0;
		ans["params"] = session_params_out(o);
		return ans;
	}
	// What remains is "invoke", the last operation handle sends here.
	TEEC_Session s = { &ctx, req.at("session").get<uint32_t>() };
	TEEC_Result res = TEEC_InvokeCommand(&s, req.at("cmd").get<uint32_t>(), &o.op, &origin);
	json ans = result(res, origin);
	ans["params"] = session_params_out(o);
	return ans;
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
		// Sends a single SMC and serves no RPC: a request from the kernel comes back in a0 to a3,
		// and the client has to resume the thread itself with another raw_std.
		answer ans = d.std_call_raw(get_core(req), a);
		if (ans.ok())
			return json{ { "a", std::vector<uint64_t>(ans.a.begin(), ans.a.begin() + 4) } };
		return from_answer(d, ans, false);
	}
	if (op == "std")
		return std_call(d, get_core(req), req);
	if (op == "shm_alloc" || op == "shm_write" || op == "shm_read" || op == "shm_free")
		return shm_op(d, op, req);
	if (op == "open" || op == "invoke" || op == "close" || op == "cancel" ||
	    op == "register" || op == "unregister") {
		// Session operations yield a TEEC_Result and not an answer, so they bypass from_answer and
		// its halt test.
		if (d.brd().halted())
			return json{ { "halted", true }, { "reason", d.brd().halt_reason() } };
		return session_op(d, op, req);
	}
	if (op == "cpu_on")
		return from_answer(d, d.cpu_on(get_core(req)), false);
	if (op == "cpu_off")
		return from_answer(d, d.cpu_off(get_core(req)), false);
	if (op == "fiq")
		return from_answer(d, d.fiq(get_core(req)), false);
	if (op == "system_off") {
		// The serving loop ends only if the kernel completed the power-off; after an error or a
		// halt it goes on reading.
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
	// Checked before parsing, so after a halt even a malformed line gets the halt reason.
	if (d.brd().halted()) {
		ans = json{ { "halted", true }, { "reason", d.brd().halt_reason() } };
		return ans.dump();
	}
	// Covers the parser as well as the at, get and value calls further down, which throw on a
	// missing key or a wrong type. Handlers can thus read required fields without testing for
	// them.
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

		// Blank lines get no reply, so a client that counts replies must not count them.
		if (line.find_first_not_of(" \t\r") == std::string::npos)
			continue;
		// endl flushes, so a client on a pipe sees the reply before it sends its next request.
		out << json_answer(d, line, &power_off) << std::endl;
		if (power_off)
			return 0;
	}
	return 0;
}

} // namespace sim::nw
