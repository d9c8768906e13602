/*
 * Runs the bridge's main window from start-up to exit. StartUp brings up the watchdog link, the
 * logon, the search window and the relay, and stops with -1 when the logon is not completed. After
 * that, work arrives as posted messages and timer ticks: relay log lines pass through OnLogPosted
 * to the output pane and the watchdog, and device notices become tree rows. Shutdown waits for
 * modal loops to return, then ShutdownNow takes things down once. The device list, relay and
 * watchdog link live in the shared application object, so the order of steps here matters to the
 * search window too.
 */
#include "fieldgate/shell/MainFrame.h"

#include "fieldgate/shell/FGEApp.h"
#include "fieldgate/shell/LogonDlg.h"
#include "fieldgate/shell/SearchDlg.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/ui/MainWindowShow.h"
#include "common/ui/ModalExit.h"
#include "common/ui/PopupMenu.h"
#include "common/text/Gbk.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/TrayFallback.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include <memory>
#include <system_error>

namespace qvfieldgate {

namespace {
QString FrameQ(const std::string& gbk) { return qvtext::GbkToQString(gbk); }
// Stored under Qt::UserRole in column 0, so that the context menu can tell the root from a device
// row.
constexpr int kKindRoot = 1;
constexpr int kKindDevice = 2;
constexpr int kCmdSearch = 51000;
constexpr int kNaviInitialWidth = 260;
constexpr int kOutputInitialHeight = 220;
} // namespace

// Builds the widgets and registers the window as message target; the relay, the search window and
// the timers wait for StartUp.
CMainFrame::CMainFrame(CFGEApp& app, std::uint16_t searchDevicePort)
    : m_app(app), m_searchDevicePort(searchDevicePort)
{
    setWindowTitle(QStringLiteral("QVFieldGate"));
    // The default step blocks in the dialog's own event loop. A replacement given to
    // SetLogonRunner has to be in place before StartUp, which calls the step once.
    m_logon = [](CFGEApp& a, QWidget* parent) {
        CLogonDlg dlg(a, parent);
        return dlg.exec() == QDialog::Accepted;
    };
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_root = new QTreeWidgetItem(m_tree, QStringList(FrameQ("在线设备列表")));
    QFont bold = m_root->font(0);
    bold.setBold(true);
    m_root->setFont(0, bold);
    m_root->setData(0, Qt::UserRole, kKindRoot);
    m_root->setExpanded(true);
    auto* navi = new QDockWidget(FrameQ("导航窗口"), this);
    navi->setWidget(m_tree);
    addDockWidget(Qt::LeftDockWidgetArea, navi);
    m_output = new QListWidget(this);
    // One-line rows: sizing each new line by laying out its text cost the relay's log path more
    // than the relay itself.
    m_output->setUniformItemSizes(true);
    auto* out = new QDockWidget(FrameQ("信息"), this);
    out->setWidget(m_output);
    addDockWidget(Qt::BottomDockWidgetArea, out);
    // The frame's document area stays empty (a relayed device's file is never opened); it
    // keeps the tree at the left and the output pane along the bottom.
    setCentralWidget(new QMdiArea(this));
    // The size it keeps where no window manager maximises it (a display without a desktop):
    // room for the tree's lines and the output pane's log lines whole, within the screen.
    QSize size = QSize(1024, 700).expandedTo(sizeHint());
    // Cuts the wanted size to the free desktop area: 1024 x 700 on a free area of 800 x 560
    // becomes 800 x 560. The minimum size hint applied afterwards wins if it is larger.
    if (const QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size());
    resize(size.expandedTo(minimumSizeHint()));
    resizeDocks({navi}, {kNaviInitialWidth}, Qt::Horizontal);
    resizeDocks({out}, {kOutputInitialHeight}, Qt::Vertical);
    // The root offers the search command and a device row an entry whose id OnCommand ignores. The
    // chosen action's data carries the command id.
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_tree->itemAt(pos);
        // A click on the empty part of the tree hits no item and opens no menu.
        if (!item)
            return;
        m_tree->setCurrentItem(item);
        auto menu = std::make_unique<QMenu>(this);
        if (item->data(0, Qt::UserRole).toInt() == kKindRoot)
            menu->addAction(FrameQ("搜索并启动设备桥接"))->setData(kCmdSearch);
        else
            menu->addAction(FrameQ("属性"))->setData(51004);   // no action
        if (QAction* a = qvui::RunPopupMenu(std::move(menu), m_tree->viewport()->mapToGlobal(pos)))
            OnCommand(a->data().toInt());
    });
    // Done last, when the widgets that the message handlers touch exist; the destructor takes it
    // back.
    m_app.SetMainWnd(TargetId());
}

// Withdraws the message target first, so that the application no longer holds the id of a window
// being destroyed.
CMainFrame::~CMainFrame()
{
    m_app.SetMainWnd(0);
    KillAllTimers();
}

void CMainFrame::LogToDaemon(int level, const std::string& source, const std::string& text)
{
    m_app.daemon.Log(nullptr, level, source, text);
}

// The order matters: the watchdog link is up before the logon can block, and the device list is
// loaded before the search window reads it. The 1 s timer comes last, so ticks find everything in
// place.
int CMainFrame::StartUp()
{
    std::error_code ec;
    // The error_code overload does not throw. Success is judged by whether the folder exists
    // afterwards, and a failure is shown but does not stop the start-up.
    std::filesystem::create_directories(m_app.ProjectFolder(), ec);
    if (!std::filesystem::is_directory(m_app.ProjectFolder(), ec))
        qvsys::QvMessageBox(qvtext::FormatStdString("创建工程目录失败! PATH=%s",
                                                    qvtext::Utf8ToGbkLossy(m_app.ProjectFolder().string()).c_str()),
                            "提示", qvsys::MB_OK, this);
    m_app.daemon.Start();
    const std::string folder = qvtext::Utf8ToGbkLossy(m_app.ExeFolder().string());
    for (int i = 0; i < 2; ++i)
        m_app.daemon.SendRegister(120, folder, CFGEApp::ExeFileName());
    // The callback brings this window and the search window back into view, then raises this one
    // to the front.
    m_registry.Register(qvsys::MainWndPropName(m_app.ExeFolder(), qvsys::kTagFieldGate), *this, [this] {
        ShowAll();
        qvui::BringToFront(*this);
    });
    if (m_app.LoadAutoStart())
        LogToDaemon(0, "Main", "加载自动启动文件成功!");
    // At this point neither search window nor relay exists, which is why ShutdownNow tests both
    // for null.
    if (!m_logon(m_app, this)) {
        Shutdown();
        return -1;
    }
    m_app.searchList.Load(m_app.SearchFile());
    // Nobody may be there to answer a box: an unattended bridge relays first and reports a
    // search port it cannot open in the output pane.
    const bool unattended = m_app.autostart.autohub > 0 || m_app.autostart.starthide > 0;
    if (unattended)
        StartRelay();
    // Created without a parent, it is a top-level window of its own. HideAll and ShowAll therefore
    // handle it separately, and the unique_ptr alone destroys it.
    m_search = std::make_unique<CSearchDlg>(m_app, nullptr, m_searchDevicePort, unattended);
    m_search->show();
    if (!unattended)
        StartRelay();
    // Without a tray m_tray stays null, and HideAll minimises instead of hiding.
    if (qvui::TrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setToolTip(QStringLiteral("QVFieldGate.V1"));
        auto* menu = new QMenu(this);
        connect(menu->addAction(FrameQ("显示(&S)")), &QAction::triggered, this, [this] { OnCommand(kCmdShow); });
        connect(menu->addAction(FrameQ("退出(&E)")), &QAction::triggered, this, [this] { OnCommand(kCmdExit); });
        m_tray->setContextMenu(menu);
        m_tray->show();
    }
    if (m_app.autostart.starthide > 0)
        HideAll();
    LogToDaemon(0, "Main", "启动完成!");
    // Timer 0 is the housekeeping tick; kLogTimer shares OnTimer under id 1.
    SetTimer(0, 1000);
    return 0;
}

// Needs the settings to hold the final listen port, so it runs after the logon. The search window
// announces the same port to the devices.
void CMainFrame::StartRelay()
{
    m_app.relay = std::make_unique<RxHub>(m_app);
    m_app.relay->Start(m_app.settings.localListenPort);
}

// May be asked for several times, by menu, message, watchdog or close box. The real work is
// deferred until nested dialog loops have returned, because it destroys windows those loops may
// still be using.
void CMainFrame::Shutdown()
{
    if (m_shutDown)
        return;
    // The search window goes: never under its device dialog.
    qvui::AfterModalLoops(this, [this] { ShutdownNow(); });
}

void CMainFrame::ShutdownNow()
{
    // Two requests can both be waiting for the modal loops to end; the second one stops here.
    if (m_shutDown)
        return;
    // Set before anything else is torn down, so that a close event or a further request during the
    // exit does nothing.
    m_shutDown = true;
    KillAllTimers();
    LogToDaemon(0, "Main", "退出!");
    m_registry.Unregister();
    // The stop frames leave through the search window's socket, so this comes before m_search is
    // reset. Passing true keeps the auto-activation flags, and the list saved next still has them
    // for the next run.
    if (m_search)
        m_search->StopAllDevices(true);
    if (m_app.searchList.changed)
        m_app.searchList.Save(m_app.SearchFile());
    // Stopped before the last log drain, so that lines written while stopping are included in it.
    if (m_app.relay) {
        m_app.relay->Stop();
        m_app.relay.reset();
    }
    OnBridgeLog();   // the relay's last lines still reach the pane and the watchdog
    m_search.reset();
    if (m_tray) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
    // The watchdog link closes last, because the final log drain above still writes to it.
    m_app.daemon.SendExit();
    m_app.daemon.SendExit();
    m_app.daemon.Stop();
    QCoreApplication::exit(0);
}

// Posted messages carry no data used here; they only say that a queue in the application object
// has something to fetch.
void CMainFrame::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == WM_BRIDGE_LOG)
        OnLogPosted();
    else if (code == WM_RX_NOTIFY)
        OnRxNotify();
    else if (code == qvsys::WM_PATCHER_EXIT_REQUEST)
        Shutdown();
}

// A busy relay logs every read: the pane takes its lines at most once a tick, so that the
// window spends its time on batches, not on redrawing after each line.
void CMainFrame::OnLogPosted()
{
    const std::int64_t now = static_cast<std::int64_t>(qvsys::CurrentClock().TickMs());
    // With the last drain at 1000 ms and a line posted at 1050, the timer is set for 150 ms.
    // Further posts find it running and leave it alone, so the wait is not extended.
    const std::int64_t due = m_lastLogDrain + kLogTickMs;
    // A clock reading before the last drain means the clock was set back; draining at once avoids
    // a very long wait.
    if (now >= due || now < m_lastLogDrain)
        OnBridgeLog();
    else if (!HasTimer(kLogTimer))
        SetTimer(kLogTimer, static_cast<std::uint32_t>(due - now));
}

// Empties the log queue in one go, then hands the lines to the pane as one batch and to the
// watchdog one by one. It runs from OnLogPosted, from the log timer and once more during the exit.
void CMainFrame::OnBridgeLog()
{
    // Makes the log timer a one-shot and cancels a pending one when the drain happens by another
    // route.
    KillTimer(kLogTimer);
    m_lastLogDrain = static_cast<std::int64_t>(qvsys::CurrentClock().TickMs());
    m_app.LogDrainStarts();
    std::vector<std::unique_ptr<qvsys::TLogItem>> items;
    while (auto item = m_app.logs.Pop())
        items.push_back(std::move(item));
    if (items.empty())
        return;
    // The pane is emptied whenever a line takes it past kMaxLines: of a large batch only
    // the lines after the last emptying stay, so only those are made.
    const std::size_t shown = static_cast<std::size_t>(m_output->count());
    std::size_t first = 0;
    // The pane holds at most 1024 lines, and the 1025th empties it. With 1000 shown and 100 new,
    // 1100 % 1025 = 75 lines stay and first is 25. As shown is at most 1024, kept stays below the
    // batch size and first cannot wrap.
    if (shown + items.size() > static_cast<std::size_t>(kMaxLines)) {
        const std::size_t kept = (shown + items.size()) % (kMaxLines + 1);
        first = items.size() - kept;
        m_output->clear();
    }
    QStringList lines;
    lines.reserve(static_cast<int>(items.size() - first));
    for (std::size_t i = first; i < items.size(); ++i)
        lines << FrameQ(items[i]->FormatLine());
    m_output->addItems(lines);
    // The watchdog gets the whole batch, including lines the pane skipped, with the time each line
    // was logged rather than the time of this drain.
    for (const auto& item : items) {
        qvsys::SYSTEMTIME t{};
        t.wYear = static_cast<std::uint16_t>(item->m_nYear);
        t.wMonth = static_cast<std::uint16_t>(item->m_nMonth);
        t.wDay = static_cast<std::uint16_t>(item->m_nDay);
        t.wHour = static_cast<std::uint16_t>(item->m_nHour);
        t.wMinute = static_cast<std::uint16_t>(item->m_nMinute);
        t.wSecond = static_cast<std::uint16_t>(item->m_nSecond);
        t.wMilliseconds = static_cast<std::uint16_t>(item->m_nMilliseconds);
        m_app.daemon.Log(&t, item->m_nValue2, item->m_strSource, item->m_strText);
    }
}

// Turns queued up and down notices into tree rows. An up for a device already shown and a down for
// an unknown one are ignored, so repeated notices do no harm.
void CMainFrame::OnRxNotify()
{
    while (auto r = m_app.PopRxNotify()) {
        const std::string name = qvtext::FormatStdString("%s:%d", r->ip.c_str(), r->port);
        auto it = m_modules.begin();
        while (it != m_modules.end() && qvtext::CompareNoCase((*it)->name.c_str(), name.c_str()) != 0)
            ++it;
        if (r->kind == RX_NOTIFY_UP && it == m_modules.end()) {
            auto m = std::make_unique<CModule>();
            m->name = name;
            m->path = m_app.ProjectFolder() / (name + ".box");
            m->item = new QTreeWidgetItem(m_root, QStringList(FrameQ(name)));
            m->item->setData(0, Qt::UserRole, kKindDevice);
            m_modules.push_back(std::move(m));
            if (m_modules.size() == 1)
                m_root->setExpanded(true);
        } else if (r->kind == RX_NOTIFY_DOWN && it != m_modules.end()) {
            // Deleting the item also takes it out of the tree. CModule holds a plain pointer, so
            // erasing the module alone would leave the row behind.
            delete (*it)->item;
            m_modules.erase(it);
        }
    }
}

// Timer 0 saves the device list, reads the watchdog's messages and keeps its keep-alive going.
void CMainFrame::OnTimer(std::uint32_t timerId)
{
    if (timerId == kLogTimer)
        OnBridgeLog();
    if (timerId != 0)
        return;
    ++m_tick;
    // True on ticks 1, 11, 21 and so on, so changes to the list are written at most about every
    // ten seconds.
    if (m_tick % 10 == 1 && m_app.searchList.changed)
        m_app.searchList.Save(m_app.SearchFile());
    for (const TDaemonMsg& msg : m_app.daemon.TakeIncoming()) {
        if (msg.type == DAEMON_MSG_EXIT && !m_shutDown) {
            LogToDaemon(0, "Main", "被Daemon通知退出!!!");
            Shutdown();
            return;
        }
    }
    const std::int64_t now = qvsys::Time64();
    const std::int64_t sinceKeepAlive = qvsys::SecondsSince(m_lastKeepAlive, now);
    // The flag makes the first tick send at once, whatever the clock says. Later ones wait until
    // more than kKeepAliveSeconds have passed.
    if (!m_keepAliveSent || sinceKeepAlive > kKeepAliveSeconds) {
        m_app.daemon.SendKeepAlive(120);
        m_lastKeepAlive = now;
        m_keepAliveSent = true;
    }
}

// Shared by the tray menu and the tree menu. The search command needs the window, which exists
// only between a successful logon and the exit.
void CMainFrame::OnCommand(int command)
{
    if (command == kCmdShow) {
        ShowAll();
    } else if (command == kCmdExit) {
        Shutdown();
    } else if (command == kCmdSearch && m_search) {
        m_search->show();
        m_search->raise();
    }
}

// Into the tray; without one both windows are minimised, so the user can bring them back.
void CMainFrame::HideAll()
{
    if (qvui::HideToTray(*this)) {
        if (m_search && m_search->isVisible())
            m_search->hide();
    } else if (m_search && m_search->isVisible()) {
        m_search->showMinimized();
    }
}

void CMainFrame::ShowAll()
{
    showMaximized();
    if (m_search) {
        // Clears just the minimised bit, so a maximised search window comes back maximised.
        m_search->setWindowState(m_search->windowState() & ~Qt::WindowMinimized);
        m_search->show();
    }
}

// The event is ignored in every case: closing means hiding or an orderly Shutdown, which ends the
// application itself.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_shutDown)
        return;
    // A bridge configured to start hidden goes back to hiding without asking. Otherwise the user
    // chooses, and Cancel leaves the window as it is.
    if (m_app.autostart.starthide > 0) {
        HideAll();
        return;
    }
    const int answer = qvsys::QvMessageBox(
        "您是要退出软件,还是隐藏运行? \r\n选'是' 将退出软件,选'否' 将隐藏在托盘运行", "提示",
        qvsys::MB_YESNOCANCEL, this);
    if (answer == qvsys::IDYES)
        Shutdown();
    else if (answer == qvsys::IDNO)
        HideAll();
}

std::vector<std::string> CMainFrame::TreeNames() const
{
    std::vector<std::string> out;
    for (int i = 0; i < m_root->childCount(); ++i)
        out.push_back(qvtext::QStringToGbk(m_root->child(i)->text(0)));
    return out;
}

std::vector<std::string> CMainFrame::OutputLines() const
{
    std::vector<std::string> out;
    for (int i = 0; i < m_output->count(); ++i)
        out.push_back(qvtext::QStringToGbk(m_output->item(i)->text()));
    return out;
}

} // namespace qvfieldgate
