// The main of the GoogleTest binaries that bring none of their own.

#include "skip_status.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return testexit::withSkips(RUN_ALL_TESTS());
}
