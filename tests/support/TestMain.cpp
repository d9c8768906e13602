// GoogleTest entry for suites without a Qt event loop.
#include "tests/support/TestMain.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qvtest::UsePrivateRuntimeFolder();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
