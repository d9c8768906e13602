#include "common/text/qt/QtText.h"
#include "console/platform/RMClientWnd.h"
#include "console/shell/RMClientView.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>

#include <gtest/gtest.h>

using namespace qvconsole;

// The log's popup menu holds the one command "清空消息", which empties the window and the
// link's own log, so a reopened window does not bring the lines back.
TEST(RMClientView, ClearMessagesEmptiesTheLog)
{
    CRMClientWnd link;
    link.WriteLinkLog(0, "连接成功!");
    link.WriteLinkLog(0, "断开连接!");
    CRMClientView view(link);
    ASSERT_EQ(view.List()->count(), 2);

    const auto menu = view.MakeLogMenu();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), qvtext::GbkToQString("清空消息"));
    EXPECT_EQ(actions[0]->data().toInt(), CRMClientView::kIdClearLog);
    actions[0]->trigger();
    EXPECT_EQ(view.List()->count(), 0);
    EXPECT_TRUE(link.LogLines().empty());
    CRMClientView reopened(link);
    EXPECT_EQ(reopened.List()->count(), 0);
}
