/*
 * Builds twelve fleet windows on one parent widget and runs the same checks over each: hidden at
 * first, the expected caption, and hidden but still alive after close and after reject.
 */
#include "console/fleet/BoxBlackRSMgrWnd.h"
#include "console/fleet/BoxCfgAPatchWnd.h"
#include "console/fleet/BoxRSMgrWnd.h"
#include "console/fleet/BoxesExportAWnd.h"
#include "console/fleet/BoxesExportProjectWnd.h"
#include "console/fleet/BoxesRxCommST0Wnd.h"
#include "console/fleet/DlgMinitorRM.h"
#include "console/fleet/HPConfigWnd.h"
#include "console/fleet/TestBoxMonitorWnd.h"
#include "console/fleet/UxRecordsWnd.h"
#include "console/fleet/XUpdateAPatchWnd.h"
#include "console/fleet/XUpdateBPatchWnd.h"

#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qvconsole;

namespace {

TEST(FleetWndTest, WindowsStartHiddenWithTheirCaptionsAndCloseOnlyHides)
{
    QWidget frame;
    // frame owns the windows as their Qt parent and deletes them when the test ends, so the table
    // holds plain pointers.
    const std::vector<std::pair<CFleetWnd*, const char*>> windows = {
        {new CDlgMinitorRM(&frame), "客户端访问列表"},
        {new CBoxRSMgrWnd(&frame), "设备状态修改"},
        {new CBoxBlackRSMgrWnd(&frame), "黑名单设备管理"},
        {new CUxRecordsWnd(&frame), "操作记录"},
        {new CTestBoxMonitorWnd(&frame), "网关心跳 监视器"},
        {new CHPConfigWnd(&frame), "HPConfig"},
        {new CXUpdateAPatchWnd(&frame), "设备固件自动升级 批量设定 服务器固件版本:"}, // no box list
        {new CXUpdateBPatchWnd(&frame), "升级任务 批量设定"},
        {new CBoxCfgAPatchWnd(&frame), "设备参数批量设置"},
        {new CBoxesExportAWnd(&frame), "设备信息 批量导出"},
        {new CBoxesExportProjectWnd(&frame), "设备信息 批量导出"},
        {new CBoxesRxCommST0Wnd(&frame), "断线统计报告"},
    };
    for (const auto& [wnd, caption] : windows) {
        // A QPointer turns null when its object is destroyed, so it tells a window that hid itself
        // from one that deleted itself on close.
        QPointer<CFleetWnd> alive(wnd);
        EXPECT_EQ(&frame, wnd->parentWidget());
        EXPECT_FALSE(wnd->isVisible()) << wnd->TemplateId();
        EXPECT_EQ(caption, wnd->Caption()) << wnd->TemplateId();
        wnd->show();
        EXPECT_TRUE(wnd->isVisible());
        EXPECT_TRUE(wnd->close());
        EXPECT_FALSE(wnd->isVisible());
        wnd->show();
        wnd->reject(); // Esc
        EXPECT_FALSE(wnd->isVisible());
        EXPECT_FALSE(alive.isNull()); // the application's slot stays valid
    }
    // Index 4 is the CTestBoxMonitorWnd row; a row inserted above it would shift this check to
    // another window.
    EXPECT_EQ(1100, windows[4].first->TemplateId());
}

} // namespace
