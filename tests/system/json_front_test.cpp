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

class Front {
public:
	Front()
	{
		int in[2], out[2];

		signal(SIGPIPE, SIG_IGN);
		if (pipe(in) || pipe(out))
			abort();
		pid_ = fork();
		if (!pid_) {
			dup2(in[0], 0);
			dup2(out[1], 1);
			close(in[1]);
			close(out[0]);
			execl(MIREL_BOARD, MIREL_BOARD, "serve", "--console", "/dev/null", nullptr);
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		to_ = fdopen(in[1], "w");
		from_ = fdopen(out[0], "r");
	}

	~Front()
	{
		fclose(to_);
		fclose(from_);
		waitpid(pid_, &status_, 0);
	}

	nlohmann::json ask(const std::string &line)
	{
		char buf[4096];

		fprintf(to_, "%s\n", line.c_str());
		fflush(to_);
		if (!fgets(buf, sizeof(buf), from_))
			return nullptr;
		return nlohmann::json::parse(buf);
	}

	int finish()
	{
		fclose(to_);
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

	for (const char *bad : { "{not json", "[1,2]", "{\"op\":\"reboot\"}",
				 "{\"op\":\"fast\",\"a\":\"x\"}", "{\"op\":\"fast\",\"core\":7,\"a\":[0]}" }) {
		nlohmann::json ans = f.ask(bad);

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
	EXPECT_TRUE(f.ask("{\"op\":\"fast\",\"core\":1,\"a\":[3204513536]}").contains("error"));
	EXPECT_EQ(f.ask("{\"op\":\"system_off\"}")["result"], 0);
	EXPECT_EQ(f.finish(), 0);
}
