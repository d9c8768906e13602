// Root pre-assignment of one device or of a CSV template's rows, and clearing the list.
#include "common/ui/FileChooser.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/DlgASXRootAssignTo.h"
#include "console/fleet/DlgASXRootAssigned.h"
#include "console/fleet/tests/ZZDlgFixture.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/ZZDefs.h"
#include "testpeers/FakeGateway.h"

#include <QTreeWidget>

#include <fstream>

using namespace qvconsole;
using namespace qvconsole::test;
using namespace qvpeers;

namespace {

// Row i of the result is row i of the view's model, with an empty string for an empty cell, so
// comparing vectors also checks the row count.
std::vector<std::string> Column(QAbstractItemView* list, int column)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        out.push_back(qvtext::QStringToGbk(list->model()->index(i, column).data().toString()));
    return out;
}

// Takes textC, which carries the SN in an assign request, in the order the calls were recorded, so
// a comparison checks order as well as content.
std::vector<std::string> Sns(const std::vector<FakeZZCallRecord>& calls)
{
    std::vector<std::string> out;
    for (const auto& c : calls)
        out.push_back(c.msg.textC);
    return out;
}

} // namespace

// A header line is an ordinary row; lines with fewer than two fields or an empty first or
// second field are left out; "指派全部有效设备" sends one 301 per row with an SN.
TEST_F(ZZDlgTest, TemplateRowsAndAssignAll)
{
    qvtest::TempDir dir;
    const auto file = dir.path() / "t.csv";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // LoadTemplate opens the file. Of the seven lines, QV2, the one without an SN and QV3 are
    // dropped, which leaves four.
    std::ofstream(file) << "SN,Name\n"
                           "QV1,gate one\n"
                           "QV2\n"
                           ",no sn\n"
                           "QV3,\n"
                           "\"QV,4\",\"name, quoted\",extra\n"
                           "   ,blanks\n";
    CDlgASXRootAssignTo dlg({}, {}, {}, nullptr);
    Ready(dlg);
    EXPECT_FALSE(dlg.IsEnabled(1097)); // opened without a device
    ASSERT_TRUE(dlg.LoadTemplate(file));
    QAbstractItemView* list = dlg.ImportList();
    EXPECT_EQ(Column(list, CDlgASXRootAssignTo::kColNo), (std::vector<std::string>{"1", "2", "3", "4"}));
    // The SN of three blanks is not empty to the filter, so its row stays, yet it shows as empty:
    // blanks are trimmed after that check.
    EXPECT_EQ(Column(list, CDlgASXRootAssignTo::kColSN), (std::vector<std::string>{"SN", "QV1", "QV,4", ""}));
    EXPECT_EQ(Column(list, CDlgASXRootAssignTo::kColImportName),
              (std::vector<std::string>{"Name", "gate one", "name, quoted", "blanks"}));
    EXPECT_FALSE(dlg.LoadTemplate(dir.path() / "missing.csv"));
    EXPECT_EQ(Rows(list), 4);

    // An empty target, root in mixed case, an inner blank and a dot each draw the same message,
    // and none gets as far as a request.
    for (const char* bad : {"", "rOOt", "a b", "x.y"}) {
        dlg.SetControlText(1096, bad);
        dlg.OnCommand(CDlgASXRootAssignTo::kCmdAssignAll);
        EXPECT_EQ(boxes.back(), "指派目标应用名称错误!") << bad;
    }
    EXPECT_TRUE(CallsOf(ZZ_REQ_ROOT_ASSIGN).empty());

    dlg.SetControlText(1096, " Plant ");
    dlg.OnCommand(CDlgASXRootAssignTo::kCmdAssignAll);
    const auto calls = CallsOf(ZZ_REQ_ROOT_ASSIGN);
    // Four rows give three requests, in row order: the header line goes out with "SN" as its SN,
    // and the row whose SN is empty is skipped.
    EXPECT_EQ(Sns(calls), (std::vector<std::string>{"SN", "QV1", "QV,4"}));
    for (const auto& c : calls)
        EXPECT_EQ(c.msg.textB, "Plant");
    EXPECT_TRUE(Last(dlg).find("远程响应 Err:0 Inf:name, quoted OK") != std::string::npos) << Last(dlg);

    // One row: an empty SN is refused.
    dlg.SelectRow(3);
    EXPECT_EQ(CZZDlg::MenuCommands(*dlg.ContextMenu(1095)), (std::vector<int>{40000, 0, 40001, 0, 40002}));
    dlg.OnCommand(CDlgASXRootAssignTo::kCmdAssignOne);
    EXPECT_EQ(boxes.back(), "设备SN异常!");
    EXPECT_EQ(CallsOf(ZZ_REQ_ROOT_ASSIGN).size(), 3u);

    // The check against the console's devices keeps only known SNs, as the console stores them.
    App().m_pXDb = std::make_unique<CXDb>();
    FakeGateway gw;
    gw.sn = "QV1";
    gw.uid = 3;
    gw.name = "一号";
    gw.desc = "泵房";
    const auto bytes = BuildBoxListBody(1, {gw});
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::string> stale;
    ASSERT_EQ(App().m_pXDb->MergeBoxList(ar, stale), 0);
    dlg.OnCommand(CDlgASXRootAssignTo::kCmdCheck);
    // Unknown rows lose their SN but are not removed, so the vectors stay four long; the QV1 row
    // takes its name from the device table, not from the template.
    EXPECT_EQ(Column(list, CDlgASXRootAssignTo::kColSN), (std::vector<std::string>{"", "QV1", "", ""}));
    EXPECT_EQ(Column(list, CDlgASXRootAssignTo::kColName), (std::vector<std::string>{"", "一号", "", ""}));
    App().m_pXDb.reset();

    // The target is remembered when the dialog closes.
    dlg.done(QDialog::Accepted);
    // A new dialog starts with the target the first one stored in done(); the SN passed in fills
    // box 1034 and enables 1097.
    CDlgASXRootAssignTo next("QV7", "n", "d", nullptr);
    EXPECT_EQ(next.ControlText(1096), "Plant");
    EXPECT_TRUE(next.IsEnabled(1097));
    EXPECT_EQ(next.ControlText(1034), "QV7");
}

// Button 1082 asks for the template through the file seam, starting in the program folder;
// a cancelled or missing file leaves the list as it was.
TEST_F(ZZDlgTest, TemplateChosenThroughTheFileSeam)
{
    qvtest::TempDir dir;
    App().m_strAppDir = dir.path();
    std::ofstream(dir.path() / "a.csv") << "QV1,one\nQV2,two\n";
    std::optional<std::filesystem::path> answer = dir.path() / "a.csv";
    qvui::FileChooserRequest seen;
    // The lambda captures answer by reference, so the test changes the operator's choice by
    // assigning to it. It refers to locals of this test, so the former chooser must be put back
    // before they go out of scope.
    const auto previous = qvui::SetFileChooser([&](const qvui::FileChooserRequest& r) {
        seen = r;
        return answer;
    });
    CDlgASXRootAssignTo dlg({}, {}, {}, nullptr);
    dlg.OnLoadFile();
    EXPECT_EQ(seen.kind, qvui::FileChooserRequest::kOpenFile);
    EXPECT_EQ(seen.filter, "模板文件(*.csv)|*.csv|");
    EXPECT_EQ(seen.start, dir.path());
    EXPECT_EQ(Rows(dlg.ImportList()), 2);
    // A chosen file that does not exist, then a cancelled choice: the one count at the end covers
    // both, since a list cleared by either would not be refilled.
    answer = dir.path() / "gone.csv";
    dlg.OnLoadFile();
    answer.reset();
    dlg.OnLoadFile();
    EXPECT_EQ(Rows(dlg.ImportList()), 2);
    qvui::SetFileChooser(previous);
}

TEST_F(ZZDlgTest, AssignOneDevice)
{
    CDlgASXRootAssignTo dlg("  ", "n", "d", nullptr);
    Ready(dlg);
    dlg.SetControlText(1096, "Plant");
    dlg.OnAssignDevice();
    EXPECT_EQ(boxes.back(), "设备SN异常!");
    // The SN box decides, not the constructor's argument, and it is trimmed. The single recorded
    // call also shows that the blank SN above sent nothing.
    dlg.SetControlText(1034, " QV8 ");
    dlg.OnAssignDevice();
    ASSERT_EQ(CallsOf(ZZ_REQ_ROOT_ASSIGN).size(), 1u);
    EXPECT_EQ(CallsOf(ZZ_REQ_ROOT_ASSIGN)[0].msg.textC, "QV8");
}

// A clear of the pre-assignment list reloads the list whatever became of the call: the server
// may have cleared it though no answer came back in time.
TEST_F(ZZDlgTest, ClearReloadsTheListAfterAFailureAsAfterAnAnswer)
{
    enum class Outcome { Timeout, NoLink, Refused };
    const struct {
        Outcome outcome;
        const char* line;
    } cases[] = {{Outcome::Timeout, " 操作失败 Err=-9 "}, {Outcome::NoLink, " 操作失败 Err=-1 "},
                 {Outcome::Refused, " 远程响应 Err:3 Inf:busy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Set again on each turn, since the turn before left an empty list as the reply.
        fake.SetReply(ZZ_REQ_ROOT_ASSIGNED_LIST, WithBody(FakeRootAssignedBody({{"QV1", 11, "gate", "roof", {}}}, nullptr)));
        FakeZZReplyScript clear;
        clear.noReply = c.outcome == Outcome::Timeout;
        clear.result = c.outcome == Outcome::Refused ? 3 : 0;
        clear.resultText = "busy";
        fake.SetReply(ZZ_REQ_ROOT_CLEAR, clear);
        // The fake's record of calls grows from case to case, so the checks below use differences.
        const std::size_t loadsBefore = CallsOf(ZZ_REQ_ROOT_ASSIGNED_LIST).size();
        const std::size_t clearsBefore = CallsOf(ZZ_REQ_ROOT_CLEAR).size();

        CDlgASXRootAssigned dlg;
        Ready(dlg);
        dlg.SetWaitCap(1);
        dlg.OnTick();
        ASSERT_EQ(Rows(dlg.Devices()), 1);
        ASSERT_FALSE(dlg.LoadPending());

        // From here the server's list is empty, so the QV1 row can vanish only through a second
        // load.
        fake.SetReply(ZZ_REQ_ROOT_ASSIGNED_LIST, WithBody(FakeRootAssignedBody({}, nullptr)));
        if (c.outcome == Outcome::NoLink)
            dlg.Module()->Stop();
        boxes.clear();
        dlg.OnCommand(CDlgASXRootAssigned::kCmdClear);
        ASSERT_EQ(boxes, (std::vector<std::string>{"您确认进行列表清空操作吗?"}));
        EXPECT_NE(Last(dlg).find(c.line), std::string::npos) << Last(dlg);
        EXPECT_EQ(CallsOf(ZZ_REQ_ROOT_CLEAR).size() - clearsBefore, c.outcome == Outcome::NoLink ? 0u : 1u);
        // The command marks the list for loading; the next tick does the load.
        EXPECT_TRUE(dlg.LoadPending());

        // The stopped link must be up again, or the reload could not get its answer.
        if (c.outcome == Outcome::NoLink)
            Ready(dlg);
        dlg.OnTick();
        EXPECT_EQ(CallsOf(ZZ_REQ_ROOT_ASSIGNED_LIST).size() - loadsBefore, 2u);
        EXPECT_EQ(Rows(dlg.Devices()), 0);
        EXPECT_FALSE(dlg.LoadPending());
    }
}
