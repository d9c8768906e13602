#pragma once
// Dialogs against the fake account server, with a fake clock and scripted message boxes.
// Timer ticks are driven by hand (OnTimer(0)) after moving the clock.
#include "accounts/dialogs/UMDialog.h"
#include "common/sys/FakeClock.h"
#include "common/sys/ScriptedMessageBoxes.h"
#include "testpeers/FakeAccountServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

class AccountDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // First tick connects; waits for the link to be ready.
    void MakeReady(qvaccounts::CUMDialog& dlg)
    {
        dlg.OnTimer(0);
        ASSERT_TRUE(qvtest::WaitFor([&] { return dlg.Link().IsReady(); }));
    }
    bool WaitRequests(std::uint16_t command, std::optional<std::uint32_t> sub, std::size_t count)
    {
        return qvtest::WaitFor([&] { return server.CountRequests(command, sub) >= count; });
    }
    // The last request of that command and sub-command.
    qvpeers::FakeAccountRequest Last(std::uint16_t command, std::uint32_t sub)
    {
        qvpeers::FakeAccountRequest found;
        for (const auto& r : server.Requests())
            if (r.header.command == command && r.header.value == sub)
                found = r;
        return found;
    }
    bool WaitBox(std::size_t count) { return qvtest::WaitFor([&] { return boxes.Count() >= count; }); }

    qvpeers::CFakeAccountServer server;
    qvsys::CFakeClock clock{1700000000};
    qvsys::CScopedClock scopedClock{clock};
    qvsys::CScriptedMessageBoxes boxes;
};
