// Channel windows: opening links the channel both ways, closing (by the user, by the
// document, by deleting the channel from the navigation pane) leaves no link behind, and
// each failing step of the template shows its message and leaves nothing open.
#include "porthub/core/shell/ModuleMultiDocTemplate.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/ModuleMgr.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/MainPanelNavi.h"
#include "porthub/core/shell/ModuleDoc.h"
#include "porthub/core/shell/ModuleFrame.h"
#include "porthub/core/shell/ModuleView.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QPointer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qvporthub {
namespace {

// Lets the document be created but fails the next step, so the template has to get rid of a
// document it already holds.
class CFailingOpenDoc : public CModuleDoc {
public:
    bool OnOpenDocument(const std::filesystem::path&) override { return false; }
};

// A closed frame goes with deleteLater, which only an event loop level runs; send it now.
bool Deleted(const QPointer<CModuleFrame>& frame)
{
    // QPointer becomes null when the frame is destroyed, so the wait ends at the real deletion and
    // not merely at the close.
    return qvtest::WaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame.isNull();
    });
}

// One serial channel in the installed state and a template whose windows open in the area. Tests
// open windows through the template and then look at the links kept in the channel.
class ModuleDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallPortHubApp(&state);
        auto made = state.m_pModuleMgr->Create(kModuleSerial);
        // The name is set before the channel is added; the window title is later compared with it.
        made->m_strName = "{00000000-0000-0000-0000-000000000001}";
        module = state.m_pModuleMgr->Add(std::move(made));
        tmpl = CModuleMultiDocTemplate::MakeDefault(&area);
    }
    void TearDown() override
    {
        // Closes any window still open while its channel, the area and the installed state all
        // exist, because closing writes to the channel's links.
        tmpl.reset();
        InstallPortHubApp(nullptr);
    }
    // Reads the channel itself, so it must not be called once the channel has been deleted.
    void ExpectUnlinked()
    {
        EXPECT_FALSE(module->m_bWndOpen);
        EXPECT_EQ(module->m_pDoc, nullptr);
        EXPECT_EQ(module->m_pView, nullptr);
        EXPECT_EQ(module->m_pFrame, nullptr);
    }

    // The members are destroyed from the bottom up: first the template, then the area, and last
    // the state with the channel.
    CPortHubState state;
    QMdiArea area;
    CModule* module = nullptr;
    std::unique_ptr<CModuleMultiDocTemplate> tmpl;
};

TEST_F(ModuleDocTest, OpenLinksChannelAndShowsAnEmptyView)
{
    CModuleDoc* doc = tmpl->OpenModuleWindow(0, module, true);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(module->m_bWndOpen);
    // The links are checked from both ends: the channel knows document, view and frame, and the
    // document and frame know the channel.
    EXPECT_EQ(module->m_pDoc, doc);
    EXPECT_EQ(doc->m_pModule, module);
    ASSERT_NE(module->m_pFrame, nullptr);
    EXPECT_EQ(module->m_pFrame->m_pModule, module);
    EXPECT_EQ(module->m_pView, module->m_pFrame->View());
    // Opening and filling a new window must not count as a change to the document.
    EXPECT_FALSE(doc->m_bModified);
    EXPECT_EQ(area.subWindowList().size(), 1);
    // The title of a channel from modules.xml is its GUID text.
    EXPECT_EQ(qvtext::QStringToGbk(module->m_pFrame->windowTitle()), module->m_strName);

    QTreeWidget* list = module->m_pView->List();
    const char* titles[] = {"时间", "类型", "等级", "来源", "内容"};
    const int widths[] = {180, 40, 40, 160, 360};
    ASSERT_EQ(list->columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(qvtext::QStringToGbk(list->headerItem()->text(i)), titles[i]);
        EXPECT_EQ(list->header()->sectionSize(i), widths[i]);
    }
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(ModuleDocTest, ClosingTheWindowClearsEveryLinkAndAllowsANewOne)
{
    ASSERT_NE(tmpl->OpenModuleWindow(0, module, true), nullptr);
    // Taken before the close, since closing sets m_pFrame to null and the test still has to follow
    // the frame to its deletion.
    QPointer<CModuleFrame> frame = module->m_pFrame;
    frame->close();
    // The links are gone as soon as close returns, although the frame object itself is deleted
    // later. That is why a new window can be opened straight away.
    ExpectUnlinked();
    EXPECT_EQ(tmpl->DocumentCount(), 0u);
    EXPECT_TRUE(Deleted(frame));

    CModuleDoc* again = tmpl->OpenModuleWindow(0, module, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(module->m_pDoc, again);
    // Closing through the document closes the frame as well.
    frame = module->m_pFrame;
    // The opposite direction to the first half: here the document starts the close and the frame
    // has to follow.
    again->OnCloseDocument();
    ExpectUnlinked();
    EXPECT_TRUE(Deleted(frame));
}

TEST_F(ModuleDocTest, DocumentWithoutChannelIgnoresClose)
{
    // Lives on the stack and belongs to no template, so the close must return without destroying
    // it; the two calls after it still use the object.
    CModuleDoc doc;
    doc.OnCloseDocument();
    EXPECT_TRUE(doc.OnOpenDocument("x"));
    EXPECT_TRUE(doc.OnSaveDocument("x"));
}

TEST_F(ModuleDocTest, FailingStepsShowTheirMessageAndLeaveNothing)
{
    // Working makers for document, frame and view. Each case below replaces one of them, or the
    // resource number, so that exactly one step fails.
    auto doc = [] { return std::make_unique<CModuleDoc>(); };
    auto frame = [] { return new CModuleFrame; };
    auto view = [](CModuleDoc& d) { return new CModuleView(&d); };
    struct Case {
        const char* what;
        CModuleMultiDocTemplate t;
        std::vector<std::string> messages;
    };
    // Listed in the order the template takes its steps. A failure inside CreateNewFrame gives two
    // messages, first its own reason and then the one from OpenModuleWindow, while a failure at
    // the document gives just one.
    Case cases[] = {
        {"no document class", {128, &area, {}, frame, view},
         {"CDocTemplate::CreateNewDocument returned NULL.\n"}},
        {"document will not open",
         {128, &area, [] { return std::make_unique<CFailingOpenDoc>(); }, frame, view},
         {"CDocument::OnOpenDocument returned FALSE.\n"}},
        {"no resource", {0, &area, doc, frame, view},
         {"Error:CreateNewFrame->m_nIDResource Is zero!",
          "CModuleMultiDocTemplate::CreateNewFrame returned NULL.\n"}},
        {"no frame class", {128, &area, doc, {}, view},
         {"Error:CreateNewFrame->ChildFrame Class invalid!",
          "CModuleMultiDocTemplate::CreateNewFrame returned NULL.\n"}},
        {"no view class", {128, &area, doc, frame, {}},
         {"Error:CreateNewFrame->View Class invalid!",
          "CModuleMultiDocTemplate::CreateNewFrame returned NULL.\n"}},
    };
    for (Case& c : cases) {
        // New for every case, so the list compared below holds this case's messages alone, in the
        // order shown.
        qvsys::CScriptedMessageBoxes boxes;
        EXPECT_EQ(c.t.OpenModuleWindow(0, module, true), nullptr) << c.what;
        std::vector<std::string> shown;
        for (const auto& r : boxes.Asked())
            shown.push_back(r.text);
        EXPECT_EQ(shown, c.messages) << c.what;
        EXPECT_EQ(c.t.DocumentCount(), 0u) << c.what;
        ExpectUnlinked();
    }
    // Checked after all cases, including the one without a view class, where a frame maker was
    // present: no window may stay behind in the area.
    EXPECT_TRUE(area.subWindowList().isEmpty());

    qvsys::CScriptedMessageBoxes boxes;
    // Called directly, because OpenModuleWindow stops earlier when it has no document and never
    // gets to this check.
    EXPECT_EQ(tmpl->CreateNewFrame(module, nullptr, nullptr), nullptr);
    EXPECT_EQ(boxes.LastText(), "Error:CreateNewFrame->Document Is Invalid!");
}

TEST_F(ModuleDocTest, DeletingAChannelClosesItsWindowFirst)
{
    CMainPanelNavi pane;
    pane.LoadChannels(*state.m_pModuleMgr);
    CModuleDoc* doc = tmpl->OpenModuleWindow(0, module, true);
    ASSERT_NE(doc, nullptr);
    QPointer<CModuleFrame> frame = module->m_pFrame;
    // The delete command works on the current item, so the channel has to be selected first.
    pane.SetCurrentItem(CMainPanelNavi::ItemOf(*module));
    pane.OnCommand(CMainPanelNavi::kCmdDelete);
    // From here the test looks only at the manager, the template and the frame, since the manager
    // no longer holds the channel that module points to.
    EXPECT_EQ(state.m_pModuleMgr->Count(), 0u);
    EXPECT_EQ(tmpl->DocumentCount(), 0u);
    EXPECT_TRUE(Deleted(frame));
}

TEST_F(ModuleDocTest, TemplateGoingAwayClosesItsWindows)
{
    ASSERT_NE(tmpl->OpenModuleWindow(0, module, true), nullptr);
    // The channel outlives the template, so its links have to be cleared here or they would point
    // to destroyed objects.
    tmpl.reset();
    ExpectUnlinked();
}

} // namespace
} // namespace qvporthub
