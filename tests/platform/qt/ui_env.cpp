/*
 * Registers a gtest global environment that starts the UI once, with a one-entry argv, before any
 * test runs and stops it after all of them.
 */
#include "ui_env.h"

namespace {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static storage keeps argv valid after SetUp returns, for as long as the UI may read it.
        static char name[] = "test_platform_qt";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(pv::platform::StartUi(1, argv));
    }
    void TearDown() override { pv::platform::StopUi(); }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
