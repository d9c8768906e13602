// The RT link's methods for its own thread check that they run there: a call from another
// thread fails at once instead of racing unseen.
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/links/tests/RTLinkTestSupport.h"

#include "common/sys/ThreadOwner.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qvporthub;
using qvrttest::CRunWndStub;

namespace {

TEST(RTLinkThreadDeathTest, ALinkThreadMethodCalledFromAnotherThreadFails)
{
    if (!qvsys::CThreadOwner::Checking())
        GTEST_SKIP() << "thread checks are on in debug and sanitizer builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CRunWndStub owner;
    CRTClientWnd wnd{owner.TargetId()};
    wnd.Disconnect();  // its own thread: fine
    wnd.PortReceiver().HoldReceive(false);
    EXPECT_DEATH(
        {
            std::thread other([&] { wnd.Disconnect(); });
            other.join();
        },
        "wrong thread: CRTClientWnd::Disconnect belongs to thread");
    EXPECT_DEATH(
        {
            std::thread other([&] { wnd.PortReceiver().HoldReceive(true); });
            other.join();
        },
        "wrong thread: CRTPortReceiver::HoldReceive belongs to thread");
}

} // namespace
