// What the public-key tests share: crypto start-up once, and a
// fault-mitigation link slot for each test thread.
#include <crypto/crypto.h>
#include <fault_mitigation.h>
#include <gtest/gtest.h>

namespace {

thread_local void *ftmn_slot;

class PkEnv : public ::testing::Environment {
public:
	void SetUp() override { ASSERT_EQ(crypto_init(), TEE_SUCCESS); }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new PkEnv);

} // namespace

extern "C" void **__ftmn_get_tsd_func_arg_pp(void)
{
	return &ftmn_slot;
}
