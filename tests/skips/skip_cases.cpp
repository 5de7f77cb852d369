// Cases for the exit status of the test mains: exit_status_test.sh picks them with
// --gtest_filter. None of them is a test of the tree on its own.

#include <gtest/gtest.h>

TEST(ExitStatus, Passes)
{
    SUCCEED();
}

TEST(ExitStatus, Skips)
{
    GTEST_SKIP() << "skipped on purpose";
}

TEST(ExitStatus, Fails)
{
    ADD_FAILURE() << "failed on purpose";
}
