// The JSON front, driven as a script drives it: `mirel-board serve` with
// requests on its standard input.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the board program as a child process, with a pipe to its standard input and one from its
// standard output. Each object has a process of its own, so no state passes from one test to the
// next.
class Front {
public:
	Front()
	{
		int in[2], out[2];

		// A write to a child that has died then fails instead of killing the test program, and
		// ask() reports the loss as a null answer.
		signal(SIGPIPE, SIG_IGN);
		if (pipe(in) || pipe(out))
			abort();
		pid_ = fork();
		if (!pid_) {
			dup2(in[0], 0);
			dup2(out[1], 1);
			// The child must not keep a write end of its own input pipe, or it would never see end
			// of file when finish() or the destructor closes to_.
			close(in[1]);
			close(out[0]);
			execl(MIREL_BOARD, MIREL_BOARD, "serve", "--console", "/dev/null", nullptr);
			// Reached only if the exec fails. _exit() skips the exit handlers and stream buffers
			// copied from the test program.
			_exit(127);
		}
		close(in[0]);
		// With this copy open, fgets() in ask() would block for good after the child's death
		// instead of returning end of file.
		close(out[1]);
		to_ = fdopen(in[1], "w");
		from_ = fdopen(out[0], "r");
	}

	~Front()
	{
		// Closing the input comes before waiting: end of file is what tells an idle child to
		// leave.
		fclose(to_);
		fclose(from_);
		waitpid(pid_, &status_, 0);
	}

	// Sends one request line and blocks for one answer line, so requests and answers stay in step.
	// An answer has to fit in 4095 characters, newline included. If the child is gone the result
	// is a JSON null, which is no object and contains no key; a line that is not JSON makes
	// parse() throw.
	nlohmann::json ask(const std::string &line)
	{
		char buf[4096];

		fprintf(to_, "%s\n", line.c_str());
		fflush(to_);
		if (!fgets(buf, sizeof(buf), from_))
			return nullptr;
		return nlohmann::json::parse(buf);
	}

	// Ends the input, waits for the child and gives its exit code, or -1 if it did not exit
	// normally. No ask() can follow.
	int finish()
	{
		fclose(to_);
		// The destructor closes to_ again, so it needs a valid stream here.
		to_ = fopen("/dev/null", "w");
		waitpid(pid_, &status_, 0);
		pid_ = -1;
		return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
	}

private:
	pid_t pid_ = -1;
	int status_ = 0;
	FILE *to_ = nullptr;
	FILE *from_ = nullptr;
};

} // namespace

TEST(JsonFront, BadLinesGetAnErrorAndTheBoardGoesOn)
{
	Front f;

	// In turn: no JSON, JSON that is no object, an unknown op, a string where an array belongs,
	// and core number 7.
	for (const char *bad : { "{not json", "[1,2]", "{\"op\":\"reboot\"}",
				 "{\"op\":\"fast\",\"a\":\"x\"}", "{\"op\":\"fast\",\"core\":7,\"a\":[0]}" }) {
		nlohmann::json ans = f.ask(bad);

		// A null answer, from a child that died, stops the test here.
		ASSERT_TRUE(ans.is_object()) << bad;
		EXPECT_TRUE(ans.contains("error")) << bad << " -> " << ans.dump();
	}
	nlohmann::json ans = f.ask("{\"op\":\"fast\",\"core\":0,\"a\":[3204513536]}");
	ASSERT_TRUE(ans.contains("a")) << ans.dump();
	EXPECT_EQ(ans["a"][0], 12);
}

TEST(JsonFront, PowerRequestsAndSystemOff)
{
	Front f;

	EXPECT_EQ(f.ask("{\"op\":\"cpu_on\",\"core\":1}")["result"], 0);
	nlohmann::json ans = f.ask("{\"op\":\"fast\",\"core\":1,\"a\":[2986344463]}");
	EXPECT_EQ(ans["a"][1], 5) << ans.dump();
	EXPECT_EQ(f.ask("{\"op\":\"fiq\",\"core\":1}")["result"], 0);
	EXPECT_EQ(f.ask("{\"op\":\"cpu_off\",\"core\":1}")["result"], 0);
	// Core 1 answered a fast call while it was on; after cpu_off the request is refused.
	EXPECT_TRUE(f.ask("{\"op\":\"fast\",\"core\":1,\"a\":[3204513536]}").contains("error"));
	EXPECT_EQ(f.ask("{\"op\":\"system_off\"}")["result"], 0);
	EXPECT_EQ(f.finish(), 0);
}

TEST(JsonFront, MessagesAndSharedMemory)
{
	Front f;

	// Bad messages are the front's to refuse; the board goes on.
	EXPECT_TRUE(f.ask(R"({"op":"std","msg":{"cmd":1,"num_params":2,"params":[{"attr":"value_input"}]}})")
			    .contains("error"));
	// The message before this one announces two parameters and lists one; this one has an unknown
	// attribute name.
	EXPECT_TRUE(f.ask(R"({"op":"std","msg":{"cmd":1,"params":[{"attr":"fmem_sideways"}]}})")
			    .contains("error"));

	// A message the kernel maps and checks; command 153 is none the
	// dispatcher knows, so the call answers EBADCMD (5).
	nlohmann::json ans = f.ask(
		R"({"op":"std","core":0,"msg":{"cmd":153,"params":[{"attr":"value_inout","a":7,"b":8,"c":9}]}})");
	ASSERT_TRUE(ans.contains("msg")) << ans.dump();
	EXPECT_EQ(ans["result"], 5);
	EXPECT_EQ(ans["msg"]["params"][0]["attr"], "value_inout");
	EXPECT_EQ(ans["msg"]["params"][0]["b"], 8);

	EXPECT_EQ(f.ask(R"({"op":"raw_std","core":0,"a":[838926455]})")["a"][0], 5);

	nlohmann::json buf = f.ask(R"({"op":"shm_alloc","size":9000,"noncontig":true})");
	ASSERT_TRUE(buf.contains("cookie")) << buf.dump();
	// 9000 bytes need three pages of 4096.
	EXPECT_EQ(buf["pages"].size(), 3u);
	std::string cookie = std::to_string(buf["cookie"].get<uint64_t>());
	// Offset 4095 is the last byte of the first page, so a1 lands there and b2 c3 on the second
	// page, which need not be adjacent in physical memory.
	EXPECT_EQ(f.ask(R"({"op":"shm_write","cookie":)" + cookie + R"(,"offset":4095,"data":"a1b2c3"})")["result"], 0);
	// Bytes 4094 to 4098: the three written ones with an untouched zero on either side.
	EXPECT_EQ(f.ask(R"({"op":"shm_read","cookie":)" + cookie + R"(,"offset":4094,"size":5})")["data"], "00a1b2c300");
	// 8999 + 2 is 9001, one byte past the requested size, though still inside the third page.
	EXPECT_TRUE(f.ask(R"({"op":"shm_read","cookie":)" + cookie + R"(,"offset":8999,"size":2})").contains("error"));
	EXPECT_EQ(f.ask(R"({"op":"shm_free","cookie":)" + cookie + "}")["result"], 0);
	EXPECT_TRUE(f.ask(R"({"op":"shm_free","cookie":)" + cookie + "}").contains("error"));
}

// A live session to the self-test service: the value and memory outputs
// come back in the answer, and the id is known until closed.
TEST(JsonFront, LiveSession)
{
	Front f;
	ASSERT_EQ(f.ask(R"({"op":"cpu_on","core":1})")["result"], 0);
	nlohmann::json ans = f.ask(R"({"op":"open","core":1,"uuid":"d96a5b40-c3e5-21e3-8794-1002a5d5c61b","login":0})");

	ASSERT_EQ(ans["ret"], 0) << ans.dump();
	std::string s = std::to_string(ans["session"].get<uint32_t>());
	ans = f.ask(R"({"op":"invoke","session":)" + s +
		    R"(,"cmd":1,"params":[{"type":"value_inout","a":5,"b":6}]})");
	EXPECT_EQ(ans["ret"], 0) << ans.dump();
	EXPECT_EQ(ans["origin"], 4);
	// 5 + 6, returned in a.
	EXPECT_EQ(ans["params"][0]["a"], 11);
	ans = f.ask(R"({"op":"invoke","core":1,"session":)" + s +
		    R"(,"cmd":1,"params":[{"type":"memref_temp_inout","data":"0102ff"}]})");
	EXPECT_EQ(ans["ret"], 0) << ans.dump();
	// Only the first byte changes, from 01 to 02.
	EXPECT_EQ(ans["params"][0]["data"], "0202ff");
	EXPECT_EQ(f.ask(R"({"op":"close","session":)" + s + "}")["ret"], 0);
	EXPECT_EQ(f.ask(R"({"op":"close","session":)" + s + "}")["ret"], 0xFFFF0008u);
}

TEST(JsonFront, SessionCalls)
{
	Front f;
	// A piece of JSON, key included, to be spliced into the requests below.
	const std::string uuid = R"("uuid":"d96a5b40-e2c7-b1af-87cf-1d5e9e2b3e21")";

	// No service has this UUID: the open is refused by the kernel, and
	// the parameters still come back with the copy-back rules applied.
	nlohmann::json ans = f.ask(R"({"op":"open",)" + uuid + R"(,"login":0,"params":[)"
		R"({"type":"value_inout","a":5,"b":6},{"type":"memref_temp_output","null":true,"size":100},)"
		R"({"type":"memref_temp_inout","data":"a1b2c3"}]})");
	ASSERT_TRUE(ans.contains("ret")) << ans.dump();
	EXPECT_EQ(ans["ret"], 0xFFFF0008u);
	EXPECT_EQ(ans["origin"], 3);
	EXPECT_EQ(ans["session"], 0);
	ASSERT_EQ(ans["params"].size(), 3u) << ans.dump();
	EXPECT_EQ(ans["params"][0]["a"], 5);
	// The null reference went in with size 100 and comes back with 0.
	EXPECT_EQ(ans["params"][1]["size"], 0);
	EXPECT_EQ(ans["params"][2]["data"], "a1b2c3");

	ans = f.ask(R"({"op":"open","core":1,)" + uuid + R"(,"login":3})");
	EXPECT_EQ(ans["ret"], 0xFFFF0006u) << ans.dump();
	EXPECT_EQ(ans["origin"], 1);
	ans = f.ask(R"({"op":"invoke","session":4,"cmd":1,"params":[{"type":"value_input","a":1}]})");
	EXPECT_EQ(ans["ret"], 0xFFFF0006u) << ans.dump();
	EXPECT_EQ(ans["origin"], 3);
	ans = f.ask(R"({"op":"close","session":4})");
	EXPECT_EQ(ans["ret"], 0xFFFF0008u) << ans.dump();
	ans = f.ask(R"({"op":"cancel","session":4,"cancel_id":0})");
	EXPECT_EQ(ans["ret"], 0xFFFF0006u) << ans.dump();

	nlohmann::json buf = f.ask(R"({"op":"shm_alloc","size":8192})");
	std::string cookie = std::to_string(buf["cookie"].get<uint64_t>());
	EXPECT_EQ(f.ask(R"({"op":"register","cookie":)" + cookie + "}")["ret"], 0);
	// The buffer must be registered before a parameter can refer to it by cookie. Offset 4096 plus
	// size 4096 reaches exactly its end at 8192.
	ans = f.ask(R"({"op":"open",)" + uuid + R"(,"params":[{"type":"memref_partial_inout","cookie":)" +
		    cookie + R"(,"offset":4096,"size":4096}]})");
	EXPECT_EQ(ans["ret"], 0xFFFF0008u) << ans.dump();
	EXPECT_EQ(ans["params"][0]["size"], 4096);
	EXPECT_EQ(f.ask(R"({"op":"unregister","cookie":)" + cookie + "}")["ret"], 0);
	EXPECT_EQ(f.ask(R"({"op":"unregister","cookie":)" + cookie + "}")["ret"], 0xFFFF0006u);
	EXPECT_EQ(f.ask(R"({"op":"shm_free","cookie":)" + cookie + "}")["result"], 0);

	// Missing fields and wrong types are the front's to refuse.
	for (const char *bad : { R"({"op":"open"})", R"({"op":"open","uuid":"nope"})",
				 R"({"op":"invoke","session":"x","cmd":1})", R"({"op":"invoke","session":1})",
				 R"({"op":"close"})", R"({"op":"cancel","session":1})",
				 R"({"op":"register"})",
				 R"({"op":"invoke","session":1,"cmd":1,"params":[{"type":"memref_sideways"}]})",
				 R"({"op":"invoke","session":1,"cmd":1,"params":[{"type":"value_input","a":"x"}]})" }) {
		ans = f.ask(bad);
		EXPECT_TRUE(ans.contains("error")) << bad << " -> " << ans.dump();
	}
	// After all the refused lines the board still answers with a return code, here for a session
	// that was never opened.
	EXPECT_EQ(f.ask(R"({"op":"close","session":1})")["ret"], 0xFFFF0008u);
}
