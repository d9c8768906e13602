// The frame every administration dialog shares: load on open, its retries, the log surfaces.
#include "console/fleet/DlgASXEntCreate.h"
#include "console/fleet/DlgASXLog.h"
#include "console/fleet/DlgASXRootAssigned.h"
#include "console/fleet/tests/ZZDlgFixture.h"
#include "console/platform/ZZDefs.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QTreeWidget>

using namespace qvconsole;
using namespace qvconsole::test;
using namespace qvpeers;

namespace {

bool Contains(const std::string& line, const std::string& part)
{
    return line.find(part) != std::string::npos;
}

} // namespace

// Three failed calls end the automatic load until a refresh; a success does not reset the
// counter, so after a refresh one more failure is the third.
TEST_F(ZZDlgTest, LoadStopsAfterThreeFailedCallsUntilRefresh)
{
    FakeZZReplyScript silent;
    silent.noReply = true;
    fake.SetReply(ZZ_REQ_OPLOG_QUERY, silent);
    CDlgASXLog dlg;
    Ready(dlg);
    dlg.SetWaitCap(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(dlg.LoadPending());
        dlg.OnTick();
        EXPECT_TRUE(Stamped(Last(dlg)));
        EXPECT_TRUE(Contains(Last(dlg), " 操作失败 Err=-9 ")) << Last(dlg);
    }
    EXPECT_FALSE(dlg.LoadPending());
    EXPECT_EQ(dlg.FailedTries(), 0);
    dlg.OnTick();
    ASSERT_EQ(CallsOf(ZZ_REQ_OPLOG_QUERY).size(), 3u);
    const auto req = CallsOf(ZZ_REQ_OPLOG_QUERY)[0].msg;
    EXPECT_EQ(req.textB, "Demo"); // strName: the operator's app
    EXPECT_EQ(req.textC, "boss"); // strKey: the operator

    dlg.OnCommand(CDlgASXLog::kCmdRefresh);
    EXPECT_TRUE(dlg.LoadPending());
    dlg.OnTick();
    EXPECT_EQ(CallsOf(ZZ_REQ_OPLOG_QUERY).size(), 4u);
    EXPECT_EQ(dlg.FailedTries(), 1);
}

// A reply without a body is asked again at every tick and shows "数据体异常!" with number 0;
// a reply with a body ends the load and fills the list.
TEST_F(ZZDlgTest, BodylessReplyIsAskedAgainThenTheLogFills)
{
    CDlgASXLog dlg;
    Ready(dlg);
    dlg.OnTick();
    dlg.OnTick();
    EXPECT_EQ(CallsOf(ZZ_REQ_OPLOG_QUERY).size(), 2u);
    EXPECT_TRUE(Stamped(Last(dlg)));
    EXPECT_TRUE(Contains(Last(dlg), " 操作失败 Err=0 数据体异常!")) << Last(dlg);
    EXPECT_TRUE(dlg.LoadPending());

    FakeZZOpLog e;
    const std::uint16_t t[8] = {2024, 3, 0, 5, 7, 8, 9, 45};
    std::copy(std::begin(t), std::end(t), e.time);
    e.source = "admin";
    e.sourceNo = 12;
    e.target = "op";
    e.itemCode = 7;
    e.item = "修改账号";
    e.key = "K";
    e.param = "P";
    e.rtCode = -3;
    e.result = "失败";
    FakeZZReplyScript reply = WithBody(FakeOpLogBody({e}));
    reply.result = 5;
    reply.resultText = "完成";
    fake.SetReply(ZZ_REQ_OPLOG_QUERY, reply);
    dlg.OnTick();
    EXPECT_FALSE(dlg.LoadPending());
    EXPECT_TRUE(Contains(Last(dlg), " 远程响应 Err:5 Inf:完成")) << Last(dlg);
    ASSERT_EQ(dlg.List()->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = dlg.List()->topLevelItem(0);
    EXPECT_EQ(row->text(0).toStdString(), "2024-03-05 07:08:09 045");
    EXPECT_EQ(qvtext::QStringToGbk(row->text(1)), "[007] 修改账号");
    EXPECT_EQ(row->text(2).toStdString(), "admin [12]->op");
    EXPECT_EQ(row->text(5).toStdString(), "-3");
    dlg.OnTick();
    EXPECT_EQ(CallsOf(ZZ_REQ_OPLOG_QUERY).size(), 3u);

    // An empty log (count 0) empties the list and ends the load.
    fake.SetReply(ZZ_REQ_OPLOG_QUERY, WithBody(FakeOpLogBody({})));
    dlg.OnCommand(CDlgASXLog::kCmdRefresh);
    dlg.OnTick();
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg.LoadPending());
}

// The pre-assignment list makes one try per refresh, whatever the reply.
TEST_F(ZZDlgTest, RootAssignedTriesOncePerRefresh)
{
    CDlgASXRootAssigned dlg;
    Ready(dlg);
    dlg.OnTick();
    dlg.OnTick();
    EXPECT_EQ(CallsOf(ZZ_REQ_ROOT_ASSIGNED_LIST).size(), 1u);
    EXPECT_TRUE(Contains(Last(dlg), "数据体异常!"));

    std::vector<FakeZZPreAssign> pre = {{"Plant", "QV9", 1700000000}, {"Other", "qv1", 5}};
    fake.SetReply(ZZ_REQ_ROOT_ASSIGNED_LIST,
                  WithBody(FakeRootAssignedBody({{"QV1", 11, "gate", "roof", {{"amy", 1700000000, 0}}}}, &pre), 1));
    dlg.OnCommand(CDlgASXRootAssigned::kCmdRefresh);
    dlg.OnTick();
    dlg.OnTick();
    EXPECT_EQ(CallsOf(ZZ_REQ_ROOT_ASSIGNED_LIST).size(), 2u);
    QAbstractItemView* devices = dlg.Devices();
    ASSERT_EQ(Rows(devices), 2);
    EXPECT_EQ(Cell(devices, 0, 0), "QV1");
    EXPECT_EQ(Cell(devices, 0, 1), "11");
    EXPECT_EQ(Cell(devices, 0, 4), "1");
    EXPECT_EQ(Cell(devices, 1, 2), "Plant");
    EXPECT_EQ(Cell(devices, 1, 1), "");

    // Cancel the one share: the row goes, the device keeps its shown count.
    Select(devices, 0);
    EXPECT_EQ(dlg.ControlText(1034), "QV1 gate roof");
    ASSERT_EQ(dlg.Shares()->topLevelItemCount(), 1);
    dlg.Shares()->topLevelItem(0)->setSelected(true);
    auto menu = dlg.ContextMenu(CDlgASXRootAssigned::kShareList);
    ASSERT_TRUE(menu);
    dlg.OnCommand(CDlgASXRootAssigned::kCmdCancelShare);
    const auto cancels = CallsOf(ZZ_REQ_ROOT_CANCEL_SHARE);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].msg.textB, "amy");
    EXPECT_EQ(cancels[0].msg.textC, "QV1");
    EXPECT_EQ(dlg.Shares()->topLevelItemCount(), 0);
    EXPECT_EQ(Cell(devices, 0, 4), "1");
}

// The link's own lines reach the log list as "<stamp> <source> <text>"; a list that holds 9
// lines is emptied before the tenth.
TEST_F(ZZDlgTest, LogListShowsLinkLinesAndHoldsAtMostNine)
{
    CDlgASXEntCreate dlg("127.0.0.1", platform.Port(), nullptr);
    Ready(dlg);
    auto* list = dlg.ControlAs<QListWidget>(1041);
    ASSERT_TRUE(qvtest::WaitFor([&] {
        for (const auto& l : dlg.SurfaceLines())
            if (Contains(l, ZzFormat("  连接服务器127.0.0.1:%d 成功!", platform.Port())) && Stamped(l))
                return true;
        return false;
    }));
    QCoreApplication::processEvents();
    list->clear();
    dlg.SetControlText(1042, " Plant_1 ");
    for (int i = 0; i < 9; ++i)
        dlg.OnCheckName();
    EXPECT_EQ(list->count(), 9);
    EXPECT_EQ(dlg.ControlText(1026), "该名称可以使用");
    dlg.OnCheckName();
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(CallsOf(ZZ_REQ_CHECK_APP_NAME).back().msg.textB, "Plant_1");

    FakeZZReplyScript taken;
    taken.result = 1;
    fake.SetReply(ZZ_REQ_CHECK_APP_NAME, taken);
    dlg.OnCheckName();
    EXPECT_EQ(dlg.ControlText(1026), "该名称不可以使用");
}
