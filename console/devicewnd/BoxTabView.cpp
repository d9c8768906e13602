/*
 * Builds the tab pages of one gateway window, hands device replies on to them and runs the
 * periodic upkeep of the gateway's data. The constructor fills the tabs and enters itself in the
 * document; OnInitialUpdate then gives the gateway this view's id, and from there WM_BOX_DATA
 * passes through OnMessage and RouteBoxData to the pages. OnTick works in stages: description
 * first, then values, then registration. Detach ends all this by setting m_pBox to null, after
 * which a tick does nothing.
 */
#include "console/devicewnd/BoxTabView.h"

#include "common/sys/Clock.h"
#include "common/text/qt/QtText.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormAPE.h"
#include "console/devicewnd/BoxFormCJ.h"
#include "console/devicewnd/BoxFormDX.h"
#include "console/devicewnd/BoxFormDb.h"
#include "console/devicewnd/BoxFormECatch.h"
#include "console/devicewnd/BoxFormEzApp.h"
#include "console/devicewnd/BoxFormIoChannel.h"
#include "console/devicewnd/BoxFormMM.h"
#include "console/devicewnd/BoxFormPSet.h"
#include "console/devicewnd/BoxFormRTLog.h"
#include "console/devicewnd/BoxFormRxRep.h"
#include "console/devicewnd/BoxFormSOE.h"
#include "console/devicewnd/BoxFormShell.h"
#include "console/devicewnd/BoxFormState.h"
#include "console/devicewnd/BoxFormTmJitter.h"
#include "console/devicewnd/BoxFormUDb.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace qvconsole {

namespace {
// Page codes of WM_BOX_DATA.
enum : int {
    // These codes are not tab numbers: code 3 goes to slot 8 and code 5 to slot 9. kPageDb has no
    // case in RouteTabs and reaches its page through the default.
    kPageDb = 0, kPageUDb = 1, kPageIoChannel = 2, kPageRTLog = 3, kPageRxRep = 4, kPageAPE = 5,
    kPageSOE = 7, kPageECatch = 8, kPageECatchCmd = 9, kPageState = 11, kPagePSet = 13,
    kPageTmJitter = 14, kPageMM = 15,
};
} // namespace

CBoxTabView::CBoxTabView(CBoxDoc& doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_pBox(doc.m_pBox), m_pTabs(new QTabWidget(this))
{
    m_pTabs->setObjectName(QStringLiteral("100"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pTabs);
    CreatePages();
    m_doc.m_pTabView = this;
    m_pTabs->setCurrentIndex(0);
}

CBoxTabView::~CBoxTabView()
{
    Detach();
}

// May run twice, as the destructor calls it again: the second run finds m_pBox null and stops
// after the timers. The pages let go of the gateway before this view does, and the serial number
// is needed for unregistering, so the pointer is cleared last.
void CBoxTabView::Detach()
{
    KillAllTimers();
    for (CBoxForm* page : m_pages)
        if (page)
            page->KillAllTimers();
    if (!m_pBox)
        return;
    for (CBoxForm* page : m_pages)
        if (page)
            page->LetGoOfBox();
    // Sends 0 to undo what OnTick registered with 1; without a link the call is skipped.
    if (m_bRegistered)
        if (CRMClientWnd* link = DeviceWndLink())
            link->RegisterBoxRTData(m_pBox->m_strSN, 0);
    m_bRegistered = false;
    m_pBox->m_hBoxWnd = 0;
    m_pBox = nullptr;
}

void CBoxTabView::AddPage(int tab, const char* caption, CBoxForm* page)
{
    m_pages[static_cast<std::size_t>(tab)] = page;
    m_doc.m_pages[static_cast<std::size_t>(tab)] = page;
    m_pTabs->addTab(page, qvtext::GbkToQString(caption));
}

// The calls follow the tab enum because addTab appends, so slot n sits at tab index n - 1. The
// console page comes last, so leaving it out shifts no other tab; its slot 16 then stays null.
// Either of the two lowest rights bits is enough to get it.
void CBoxTabView::CreatePages()
{
    QWidget* parent = m_pTabs;
    AddPage(kTabDb, "平台数据", new CBoxFormDb(m_doc, parent));
    auto* udb = new CBoxFormUDb(m_doc, parent);
    m_doc.m_pUDbPage = udb;
    AddPage(kTabUDb, "现场数据", udb);
    AddPage(kTabEzApp, "边缘应用", new CBoxFormEzApp(m_doc, parent));
    AddPage(kTabIoChannel, "通道监视", new CBoxFormIoChannel(m_doc, parent));
    AddPage(kTabDX, "现场转发", new CBoxFormDX(m_doc, parent));
    AddPage(kTabCJ, "定时任务", new CBoxFormCJ(m_doc, parent));
    AddPage(kTabSOE, "现场SOE", new CBoxFormSOE(m_doc, parent));
    AddPage(kTabRTLog, "日志检索", new CBoxFormRTLog(m_doc, parent));
    AddPage(kTabAPE, "应用事件", new CBoxFormAPE(m_doc, parent));
    AddPage(kTabTmJitter, "时钟诊断", new CBoxFormTmJitter(m_doc, parent));
    AddPage(kTabState, "状态检索", new CBoxFormState(m_doc, parent));
    AddPage(kTabPSet, "设备参数集", new CBoxFormPSet(m_doc, parent));
    AddPage(kTabECatch, "异常捕捉", new CBoxFormECatch(m_doc, parent));
    AddPage(kTabMM, "维护记录", new CBoxFormMM(m_doc, parent));
    AddPage(kTabRxRep, "接入管理", new CBoxFormRxRep(m_doc, parent));
    // The console page needs administration rights.
    if (App().m_dwRights & 0x3)
        AddPage(kTabShell, "控制台", new CBoxFormShell(m_doc, parent));
}

// Null for a number outside 1 to 16 and for a page that was not created, so callers must check the
// result.
CBoxForm* CBoxTabView::Page(int tab) const
{
    if (tab < 1 || tab > 16)
        return nullptr;
    return m_pages[static_cast<std::size_t>(tab)];
}

void CBoxTabView::OnInitialUpdate()
{
    if (m_pBox)
        m_pBox->m_hBoxWnd = TargetId();
    SetTimer(kTickTimer, kTickMs);
}

std::vector<int> CBoxTabView::RouteTabs(qvsys::WPARAM wParam)
{
    switch (static_cast<int>(wParam)) {
    case kPageUDb: return {kTabUDb};
    case kPageIoChannel: return {kTabIoChannel};
    case kPageRTLog: return {kTabRTLog};
    case kPageRxRep: return {kTabRxRep};
    case kPageAPE: return {kTabAPE};
    case kPageSOE: return {kTabSOE};
    case kPageECatch: return {kTabECatch};
    case kPageECatchCmd: return {kTabIoChannel, kTabECatch};
    case kPageState: return {kTabState};
    case kPagePSet: return {kTabPSet};
    case kPageTmJitter: return {kTabTmJitter};
    case kPageMM: return {kTabMM};
    default: return {kTabDb}; // 0, 6, 12 and every unknown code
    }
}

void CBoxTabView::RouteBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    const std::vector<int> tabs = RouteTabs(wParam);
    for (int tab : tabs)
        if (!Page(tab))
            return; // a code for two pages goes to neither unless both exist
    for (int tab : tabs)
        qvsys::PostMsg(Page(tab)->TargetId(), WM_BOX_DATA, wParam, lParam);
}

void CBoxTabView::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (code == WM_BOX_DATA)
        RouteBoxData(wParam, lParam);
}

void CBoxTabView::OnTimer(std::uint32_t timerId)
{
    if (timerId == kTickTimer)
        OnTick(qvsys::Time64());
}

void CBoxTabView::OnTick(std::int64_t now)
{
    if (!m_pBox)
        return;
    CXBox& box = *m_pBox;
    CRMClientWnd* link = DeviceWndLink();
    const CXDb* db = App().m_pXDb.get();
    const bool ready = link && link->m_bLoggedOn && db && db->m_nVer != 0;

    if (box.m_nPver != box.m_nLver && ready) {
        // If the clock was set back, the difference would stay negative and hold up requests until
        // the old time came round again; restarting at now limits the wait to kDescEvery seconds.
        // From the initial 0 the first ready tick asks at once; after a request at 1000 the next
        // goes out at 1010.
        if (now < m_tDescAsked)
            m_tDescAsked = now;
        if (now - m_tDescAsked >= kDescEvery) {
            m_tDescAsked = now;
            link->RequestBoxDesc(box.m_strSN);
        }
    }
    // Values and registration wait until both versions agree and the link is ready.
    if (box.m_nPver != box.m_nLver || !ready)
        return;
    // Zero stands for "not fetched yet", so the values are requested once per view, even if the
    // description changes later.
    if (m_tRtFetched == 0) {
        m_tRtFetched = now;
        link->FetchBoxRTData(box.m_strSN);
    }
    if (App().m_nRegistMode == 1) {
        // The same guard against a clock set back. Registration is renewed, not just made once:
        // after one at 1000 the next follows at 1030.
        if (now < m_tRegistered)
            m_tRegistered = now;
        if (now - m_tRegistered >= kRegisterEvery) {
            m_tRegistered = now;
            link->RegisterBoxRTData(box.m_strSN, 1);
            m_bRegistered = true;
        }
    }
}

} // namespace qvconsole
