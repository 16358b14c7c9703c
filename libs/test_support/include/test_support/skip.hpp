#pragma once
// A test that cannot run here (a tool, a font or a service is missing) skips on a developer's
// machine but fails in CI (the environment variable CI is set): there `make deps` installs
// every prerequisite, and a skip would pass off a test that never ran.
//
//     if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace test_support {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

}  // namespace test_support

// Like GTEST_SKIP(): returns from the test body or fixture method (a void function), with the
// message streamed after it.
#define PELK_SKIP()                                                                             \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                                                \
                             ::test_support::in_ci() ? "a prerequisite is missing in CI" : "",  \
                             ::test_support::in_ci() ? ::testing::TestPartResult::kFatalFailure \
                                                     : ::testing::TestPartResult::kSkip)
