// Every way a device window ends (its own close box, the area's close, the gateway's removal,
// logoff, the program's exit) with every page visited and replies still queued for it: the
// document outlives every widget that reads it, and a reply for a closed window is dropped.
// Run under ASan by ./test.sh --sanitize.
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxForm.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/model/VQAppState.h"
#include "console/devicewnd/tests/VisitPages.h"
#include "console/model/XDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <vector>

using namespace qvconsole;

namespace {

class BoxWindowCloseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().m_pXDb = std::make_unique<CXDb>();
        App().m_pXDb->m_nVer = 1;
        App().m_dwRights = 0x3; // the console page too
        App().m_nRegistMode = 0;
        App().m_hNaviWnd = 0;
        for (int i = 0; i < 2; ++i) {
            m_boxes.push_back(std::make_unique<CXBox>(App().m_pXDb.get()));
            m_boxes.back()->m_strSN = "QV1001000" + std::to_string(i);
            m_boxes.back()->m_strName = "N" + std::to_string(i);
        }
        m_area.resize(900, 700);
        m_area.show();
    }
    void TearDown() override
    {
        if (m_template)
            m_template->CloseAll();
        Drain();
    }

    // Opens the gateway's window and shows each of its pages in turn.
    CBoxDoc* OpenAndVisit(CXBox& box)
    {
        CBoxDoc* doc = m_template->OpenBoxWindow(box);
        EXPECT_NE(doc, nullptr);
        if (doc)
            qvtest::VisitEveryPage(*doc);
        return doc;
    }
    // Replies the link would post: one for the view with every page code, one for each page.
    static void QueueReplies(const CBoxDoc& doc)
    {
        for (qvsys::WPARAM code = 0; code <= 16; ++code)
            doc.m_pTabView->Post(WM_BOX_DATA, code, 0);
        for (const CBoxForm* page : doc.m_pages)
            if (page)
                page->Post(WM_BOX_DATA, 0, 0);
    }
    // Delivers what is queued, deferred deletes included.
    static void Drain()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QMdiArea m_area;
    std::unique_ptr<CModuleMultiDocTemplate> m_template = std::make_unique<CModuleMultiDocTemplate>(&m_area);
    std::vector<std::unique_ptr<CXBox>> m_boxes;
};

TEST_F(BoxWindowCloseTest, OwnCloseBoxFiftyTimesWithRepliesQueued)
{
    CXBox& box = *m_boxes[0];
    for (int round = 0; round < 50; ++round) {
        CBoxDoc* doc = OpenAndVisit(box);
        ASSERT_NE(doc, nullptr);
        QPointer<QMdiSubWindow> sub = m_template->SubWindow(*doc);
        QueueReplies(*doc);
        // What the title bar's close box and the system menu's close do.
        EXPECT_FALSE(sub->close()); // the document decides; the shell goes later
        EXPECT_EQ(m_template->OpenCount(), 0u);
        EXPECT_EQ(box.m_bWndOpen, 0);
        EXPECT_EQ(box.m_hBoxWnd, 0u);
        EXPECT_EQ(m_template->FindDoc(box), nullptr);
        ASSERT_FALSE(sub.isNull());
        EXPECT_EQ(sub->widget(), nullptr); // the pages went with the document
        sub->close();                      // a second click while it goes does nothing
        Drain();
        EXPECT_TRUE(sub.isNull()) << round;
    }
}

TEST_F(BoxWindowCloseTest, AreaCloseAndLogoffInEitherOrder)
{
    // The main frame's "close" and "close all" go through each window's close event; logoff
    // closes the documents first and then whatever the area still holds.
    for (const bool firstFirst : {true, false}) {
        CBoxDoc* a = OpenAndVisit(*m_boxes[0]);
        CBoxDoc* b = OpenAndVisit(*m_boxes[1]);
        QueueReplies(*a);
        QueueReplies(*b);
        m_area.setActiveSubWindow(m_template->SubWindow(firstFirst ? *a : *b));
        m_area.closeActiveSubWindow();
        EXPECT_EQ(m_template->OpenCount(), 1u);
        m_area.closeAllSubWindows();
        EXPECT_EQ(m_template->OpenCount(), 0u);
        Drain();

        a = OpenAndVisit(*m_boxes[firstFirst ? 0 : 1]);
        b = OpenAndVisit(*m_boxes[firstFirst ? 1 : 0]);
        QueueReplies(*a);
        m_template->SubWindow(*b)->close(); // one closed by its own box, still on its way out
        m_template->CloseAll();
        m_area.closeAllSubWindows();
        Drain();
        EXPECT_TRUE(m_area.subWindowList().isEmpty());
    }
    for (const auto& box : m_boxes)
        EXPECT_EQ(box->m_bWndOpen, 0);
}

TEST_F(BoxWindowCloseTest, GatewayRemovedWhileItsWindowIsOpen)
{
    // The box list closes the window, then deletes the gateway; replies for it are on their way.
    CBoxDoc* doc = OpenAndVisit(*m_boxes[0]);
    QueueReplies(*doc);
    m_template->CloseBoxWindow(*m_boxes[0]);
    m_boxes[0].reset();
    Drain();
    EXPECT_EQ(m_template->OpenCount(), 0u);
}

TEST_F(BoxWindowCloseTest, ExitWithWindowsOpenAndOneOnItsWayOut)
{
    CBoxDoc* a = OpenAndVisit(*m_boxes[0]);
    OpenAndVisit(*m_boxes[1]);
    QueueReplies(*a);
    QPointer<QMdiSubWindow> closing = m_template->SubWindow(*a);
    closing->close();
    // No event loop runs again: the template takes everything with it.
    m_template.reset();
    EXPECT_TRUE(closing.isNull());
    EXPECT_TRUE(m_area.subWindowList().isEmpty());
    Drain();
}

} // namespace
