// The exit status by which ctest tells a skipped test from a passed one.
#pragma once

#include <gtest/gtest.h>

namespace testexit {

// Declared as the tests' SKIP_RETURN_CODE (cmake/Oskora.cmake); the scripts exit with it too.
constexpr int kSkipped = 77;

// RUN_ALL_TESTS' result, or kSkipped when nothing failed and some test skipped.
inline int withSkips(int result)
{
    return result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkipped : result;
}

} // namespace testexit
