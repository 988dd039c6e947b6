// The time limits of the children the tests start: a release build's,
// scaled by ZOR_TEST_TIME_SCALE when it is a whole number from 1, else by
// the build's own factor.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "frontend/tests/support/zor_child.hpp"

namespace {

using namespace zor::frontend_test;

// Sets ZOR_TEST_TIME_SCALE (nullopt: removes it) for the scope.
class ScaleSetting {
 public:
  explicit ScaleSetting(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("ZOR_TEST_TIME_SCALE")) old_ = old;
    if (value) {
      ::setenv("ZOR_TEST_TIME_SCALE", value->c_str(), 1);
    } else {
      ::unsetenv("ZOR_TEST_TIME_SCALE");
    }
  }
  ScaleSetting(const ScaleSetting&) = delete;
  ScaleSetting& operator=(const ScaleSetting&) = delete;
  ~ScaleSetting() {
    if (old_) {
      ::setenv("ZOR_TEST_TIME_SCALE", old_->c_str(), 1);
    } else {
      ::unsetenv("ZOR_TEST_TIME_SCALE");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(ZorChild, TimeLimitsScaleByTheEnvironmentOrTheBuild) {
  const long own = sanitized_build() ? kSanitizedTimeScale : 1;
  struct Case {
    std::optional<std::string> setting;
    long scale;
  };
  for (const Case& c : {Case{std::nullopt, own}, Case{"", own}, Case{"1", 1}, Case{"20", 20}, Case{"1000", 1000},
                        Case{"0", own}, Case{"-3", own}, Case{"1001", own}, Case{"3x", own}, Case{"x", own}}) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    const ScaleSetting setting(c.setting);
    EXPECT_EQ(time_scale(), c.scale);
    EXPECT_EQ(scaled(std::chrono::seconds(60)), std::chrono::seconds(60 * c.scale));
  }
}

}  // namespace
