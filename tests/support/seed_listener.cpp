// Names the seed of the random inputs under every failing test of the program, so that the
// failure can be made again (test_seed.h).
#include <gtest/gtest.h>

#include "test_seed.h"

namespace corvimo::test {
namespace {

class SeedListener final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!test.result()->Failed()) return;
        if (const std::optional<uint32_t> seed = chosen_seed())
            std::printf("%s.%s failed with CORVIMO_TEST_SEED=%u\n", test.test_suite_name(),
                        test.name(), *seed);
        else
            std::printf("%s.%s failed with its fixed seeds (CORVIMO_TEST_SEED not set)\n",
                        test.test_suite_name(), test.name());
    }
};

// Before main: gtest_main runs the tests with the listeners that are appended by then.
const bool LISTENING = [] {
    chosen_seed();  // a value that is not a number ends the program before any test
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeedListener);
    return true;
}();

}  // namespace
}  // namespace corvimo::test
