#pragma once
// The administration dialogs against the fake platform's ZZ side over loopback: the fixture
// points the console at the fake, records message boxes (answering Yes/OK), quickens a
// dialog's link so it connects at once, and drives the dialog's load timer by hand.
#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"
#include "console/fleet/ZZDlg.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZModule.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/FakeZZ.h"
#include "testpeers/FakeZZBodies.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace qvconsole::test {

class ZZDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform.Start());
        fake.Attach(platform);
        CVQAppState& app = App();
        app.m_strServer = "127.0.0.1";
        app.m_nServerPort = platform.Port();
        app.m_strEnt = "Demo";
        app.m_strUser = "boss";
        app.m_dwRights = 0;
        app.m_dwRightsEx = 0;
        app.m_strLastAssignText.clear();
        m_previousBoxes = qvsys::SetMessageBoxHandler([this](const qvsys::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return (r.type & qvsys::MB_TYPEMASK) == qvsys::MB_YESNO ? boxAnswer : qvsys::IDOK;
        });
    }

    void TearDown() override { qvsys::SetMessageBoxHandler(m_previousBoxes); }

    // Restarts an own link with quick ticks, stops the dialog's own timer (the test ticks) and
    // waits until the link is up.
    void Ready(CZZDlg& dlg)
    {
        dlg.KillTimer(kZZLoadTimer);
        dlg.SetWaitCap(2);
        CZZModule* m = dlg.Module();
        ASSERT_NE(m, nullptr);
        if (!dlg.IsLent()) {
            m->Stop();
            m->SetTickInterval(10);
            ASSERT_EQ(m->Start("127.0.0.1", static_cast<unsigned>(platform.Port()), dlg.TargetId()), 0);
        }
        ASSERT_TRUE(qvtest::WaitFor([&] {
            int c = 0;
            return m->GetStats(0, c) == 0 && c == 1;
        }));
    }

    // A module of the test's own (for dialogs that borrow one), connected.
    std::unique_ptr<CZZModule> Lender()
    {
        auto m = std::make_unique<CZZModule>();
        m->SetTickInterval(10);
        m->Start("127.0.0.1", static_cast<unsigned>(platform.Port()), 0);
        EXPECT_TRUE(qvtest::WaitFor([&] {
            int c = 0;
            return m->GetStats(0, c) == 0 && c == 1;
        }));
        return m;
    }

    static qvpeers::FakeZZReplyScript WithBody(qvpeers::FakeBody body, int section = 0)
    {
        qvpeers::FakeZZReplyScript s;
        s.blob = std::move(body);
        if (section)
            s.valueB = section;
        return s;
    }

    std::vector<qvpeers::FakeZZCallRecord> CallsOf(std::int32_t code) const
    {
        std::vector<qvpeers::FakeZZCallRecord> out;
        for (auto& c : fake.Calls())
            if (c.decoded && c.msg.code == code)
                out.push_back(c);
        return out;
    }

    static std::string Last(const CZZDlg& dlg)
    {
        const auto lines = dlg.SurfaceLines();
        return lines.empty() ? std::string() : lines.back();
    }

    // A report list's rows and cells (GBK), whatever the view.
    static int Rows(QAbstractItemView* view) { return view->model()->rowCount(); }
    static std::string Cell(QAbstractItemView* view, int row, int column)
    {
        return qvtext::QStringToGbk(view->model()->index(row, column).data().toString());
    }
    static void Select(QAbstractItemView* view, int row)
    {
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The stamp of every surface line.
    static bool Stamped(const std::string& line)
    {
        static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{3} )");
        return std::regex_search(line, stamp);
    }

    qvpeers::CFakePlatform platform;
    qvpeers::CFakeZZ fake;
    std::vector<std::string> boxes;
    int boxAnswer = qvsys::IDYES;

private:
    qvsys::MessageBoxHandler m_previousBoxes;
};

// The little-endian texts and integers of a request body, read back for checks.
struct BodyReader {
    std::vector<std::uint8_t> b; // a copy: callers pass parts of temporaries
    std::size_t pos = 0;
    std::int32_t I32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4 && pos < b.size(); ++i)
            v |= std::uint32_t(b[pos++]) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    std::string Text()
    {
        const auto n = static_cast<std::size_t>(static_cast<std::uint32_t>(I32()));
        const std::size_t end = pos + std::min(n, b.size() - std::min(pos, b.size()));
        std::string s(b.begin() + static_cast<long>(std::min(pos, b.size())), b.begin() + static_cast<long>(end));
        pos = end;
        return s;
    }
    bool AtEnd() const { return pos == b.size(); }
};

} // namespace qvconsole::test
