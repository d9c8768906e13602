// The maintenance window itself: its controls, log, menus, the gateway's modules and the
// restarts.
#include "console/fleet/XProjectSyncWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "common/wire/BinArchive.h"
#include "common/ui/PopupMenu.h"
#include "console/fleet/FleetHost.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMDispatcherWnd.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

namespace {

// One device type: the code the gateway reports and its two display texts. They differ for some
// types: code 11 reads "A72" in the information field and "A72-Linux" in the box.
struct TTargetType {
    int code;
    const char* name;     // target information field
    const char* boxText;  // target type box
};

// In the order of the target type box (position 1 on).
constexpr TTargetType kTargetTypes[] = {
    {3, "ARM", "ARM"},           {4, "A8", "A8"},
    {7, "MX0", "MX0"},           {8, "M,P系列", "M,P系列"},
    {9, "K系列", "K系列"},       {16, "RK3", "RK3"},
    {5, "X86-Linux", "X86-Linux"}, {11, "A72", "A72-Linux"},
    {12, "X64", "X64-Linux"},    {13, "T64", "T64-Linux"},
    {14, "NX8", "NX8-Linux"},    {15, "U16", "U16-Linux"},
    {1, "X86-Win32", "X86-Win32"},
};

// A module record holds at least its kind and two text lengths.
constexpr int kModuleMinBytes = 12;

// The control id becomes the object name, so the button can be found by its number. The owner
// deletes it.
QPushButton* Button(QWidget* owner, int id, const char* text)
{
    auto* b = new QPushButton(GbkToQString(text), owner);
    b->setObjectName(QString::number(id));
    return b;
}

// Builds a flat list with whole-row selection. CustomContextMenu is needed for the
// customContextMenuRequested signal that the constructor connects; without it neither list would
// open its menu.
QTreeWidget* Report(QWidget* owner, int id, const std::vector<std::pair<const char*, int>>& columns)
{
    auto* list = new QTreeWidget(owner);
    list->setObjectName(QString::number(id));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList heads;
    for (const auto& c : columns)
        heads << GbkToQString(c.first);
    list->setHeaderLabels(heads);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        list->setColumnWidth(i, columns[static_cast<std::size_t>(i)].second);
    return list;
}

} // namespace

// A code the table lacks is shown with its number, so 6 gives "Unknown:6".
std::string TargetDeviceTypeName(int code)
{
    for (const TTargetType& t : kTargetTypes)
        if (t.code == code)
            return t.name;
    return qvtext::FormatStdStringAny("Unknown:%d", code);
}

// Names the kinds 0 to 5 by position; BuildUpdateList uses 0 for the project, 4 for firmware and
// the module's own kind 1 or 2 for drivers. Anything outside the range gets the unknown text.
std::string FileKindName(int kind)
{
    static const char* const kNames[] = {"工程", "采集驱动", "转发驱动", "GPRS驱动", "内核固件", "普通文件"};
    return kind >= 0 && kind < 6 ? kNames[kind] : "未知";
}

// Builds the controls and connects them. The box is kept as a plain pointer and used by nearly all
// actions, so it must outlive the window; OpenFor arranges this by letting the box own it.
CXProjectSyncWnd::CXProjectSyncWnd(CXBox* box, QWidget* parent) : QDialog(parent), m_pBox(box)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GbkToQString("设备在线更新"));

    m_pFileList = Report(this, 1000, {{"类型", 80}, {"名称", 160}, {"本地版本", 100}, {"设备版本", 100}, {"参数", 220}});
    m_pLogList = Report(this, 1041, {{"时间", 150}, {"内容", 490}});
    qvui::FitColumnToText(*m_pLogList, 0, GbkToQString(qvtext::TimeToTextMs(0, 0)));
    m_pTargetBox = new QComboBox(this);
    m_pTargetBox->setObjectName("1035");
    // The prompt carries the value 0, which OnGenerateList takes as nothing chosen. Real types
    // start at position 1, which OnVerListReply relies on.
    m_pTargetBox->addItem(GbkToQString("请选择目标设备类型"), 0);
    // The code travels as item data, so the order of the table can change without touching the
    // code that reads the choice.
    for (const TTargetType& t : kTargetTypes)
        m_pTargetBox->addItem(GbkToQString(t.boxText), t.code);
    m_pTargetBox->setCurrentIndex(0);
    m_pTargetInfo = new QLineEdit(this);
    m_pTargetInfo->setObjectName("1034");
    m_pTargetInfo->setReadOnly(true);
    m_pPieceSize = new QLineEdit(QStringLiteral("10240"), this);
    m_pPieceSize->setObjectName("1038");
    m_pTimeout = new QLineEdit(QStringLiteral("30"), this);
    m_pTimeout->setObjectName("1039");

    auto* query = Button(this, 1013, "查询设备资源");
    auto* generate = Button(this, 1053, "生成更新列表");
    auto* fetch = Button(this, 1054, "上传设备工程到本地");
    auto* edit = Button(this, 1077, "编辑工程");
    auto* folder = Button(this, 1078, "打开本地工程缓存目录");
    auto* exportBtn = Button(this, 1085, "在线工程导出");
    auto* importBtn = Button(this, 1086, "本地工程导入");
    m_pApply = Button(this, 1055, "应用更新");
    m_pReboot = Button(this, 1056, "重启设备");

    auto* grid = new QGridLayout;
    grid->addWidget(query, 0, 0);
    grid->addWidget(m_pTargetBox, 0, 1);
    grid->addWidget(generate, 0, 2);
    grid->addWidget(new QLabel(GbkToQString("目标设备信息:"), this), 1, 0);
    grid->addWidget(m_pTargetInfo, 1, 1, 1, 2);
    grid->addWidget(fetch, 2, 0);
    grid->addWidget(edit, 2, 1);
    grid->addWidget(folder, 2, 2);
    grid->addWidget(exportBtn, 3, 0);
    grid->addWidget(importBtn, 3, 1);
    grid->addWidget(new QLabel(GbkToQString("拆包尺寸:"), this), 4, 0);
    grid->addWidget(m_pPieceSize, 4, 1);
    grid->addWidget(new QLabel(GbkToQString("(512B-32KB有效)"), this), 4, 2);
    grid->addWidget(new QLabel(GbkToQString("单包超时:"), this), 5, 0);
    grid->addWidget(m_pTimeout, 5, 1);
    grid->addWidget(new QLabel(GbkToQString("(30-600秒有效)"), this), 5, 2);
    grid->addWidget(m_pApply, 6, 0);
    grid->addWidget(m_pReboot, 6, 1);
    auto* hint = new QLabel(GbkToQString("提示:如果升级内核固件,请依次操作更新内核固件的所有模块,完成后请点击\"应用更新\","
                                         "等待1分钟左右后\"查询设备资源\"验证是否成功."),
                            this);
    hint->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hint);
    layout->addWidget(m_pFileList);
    layout->addWidget(m_pLogList);
    resize(680, 640);

    m_pTimer = new QTimer(this);
    // One shot is enough: Restart starts the timer again for each restart it sends.
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(query, &QPushButton::clicked, this, [this] { OnQueryResources(); });
    connect(generate, &QPushButton::clicked, this, [this] { OnGenerateList(); });
    connect(fetch, &QPushButton::clicked, this, [this] { OnFetchDeviceProject(); });
    connect(edit, &QPushButton::clicked, this, [this] { OnEditProject(); });
    connect(folder, &QPushButton::clicked, this, [this] { OnOpenCacheFolder(); });
    connect(exportBtn, &QPushButton::clicked, this, [this] { OnExportProject(); });
    connect(importBtn, &QPushButton::clicked, this, [this] { OnImportProject(); });
    connect(m_pApply, &QPushButton::clicked, this, [this] { OnApplyUpdate(); });
    connect(m_pReboot, &QPushButton::clicked, this, [this] { OnRebootDevice(); });
    // Shared by both lists: runs the menu at the clicked point and passes the chosen action's
    // number to OnCommand. The position comes in viewport coordinates, hence the mapping through
    // the viewport.
    auto popup = [this](std::unique_ptr<QMenu> menu, QAbstractItemView* list, const QPoint& pos) {
        if (QAction* chosen = qvui::RunPopupMenu(std::move(menu), list->viewport()->mapToGlobal(pos)))
            OnCommand(chosen->data().toInt());
    };
    connect(m_pFileList, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& pos) {
        // This has to come before FileListMenu, which reads the selection to decide which file the
        // menu is for.
        qvui::RightClickRow(*m_pFileList, pos);
        popup(FileListMenu(), m_pFileList, pos);
    });
    connect(m_pLogList, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& pos) { popup(LogListMenu(), m_pLogList, pos); });
    FillFileList();
}

CXProjectSyncWnd::~CXProjectSyncWnd() = default;

// Each box keeps one window for reuse: the first call makes it, later calls show the same one with
// its log, modules and file list as they were. It gets no Qt parent because the box owns it
// through m_pSyncWnd.
CXProjectSyncWnd* CXProjectSyncWnd::OpenFor(CXBox& box)
{
    auto* wnd = dynamic_cast<CXProjectSyncWnd*>(box.m_pSyncWnd.get());
    if (!wnd) {
        auto made = std::make_unique<CXProjectSyncWnd>(&box);
        wnd = made.get();
        wnd->hide();
        box.m_pSyncWnd = std::move(made);
    }
    wnd->ShowForDevice();
    return wnd;
}

// The title is set again on each opening, so a name or description changed in the box since the
// last time shows up.
void CXProjectSyncWnd::ShowForDevice()
{
    setWindowTitle(GbkToQString(qvtext::FormatStdStringAny("设备在线维护 %s %s [%s]", m_pBox->m_strName.c_str(),
                                                           m_pBox->m_strDesc.c_str(), m_pBox->m_strSN.c_str())));
    show();
    raise();
}

void CXProjectSyncWnd::closeEvent(QCloseEvent* event)
{
    // Closing hides the window instead, so the box's pointer stays good and replies that arrive
    // meanwhile can still be logged.
    event->ignore();
    hide();
}

// Escape reaches a dialog through reject, so it is turned into hiding just like the close button.
void CXProjectSyncWnd::reject()
{
    hide();
}

// --- log ------------------------------------------------------------------------------

void CXProjectSyncWnd::AddLogLine(const std::string& text)
{
    // Room is made before the new line is added, so the log does not exceed kMaxLogRows.
    // takeTopLevelItem hands the row over to the caller, which must delete it.
    while (m_pLogList->topLevelItemCount() >= kMaxLogRows)
        delete m_pLogList->takeTopLevelItem(0);
    auto* item = new QTreeWidgetItem;
    item->setText(0, GbkToQString(qvtext::NowText()));
    item->setText(1, GbkToQString(text));
    m_pLogList->addTopLevelItem(item);
    // With scrolling off the view stays where the operator is reading while new lines go in below.
    if (m_bAutoScroll == 1)
        m_pLogList->scrollToItem(item);
}

void CXProjectSyncWnd::LogTransferStatus(const std::string& text, int number, const std::string& detail)
{
    AddLogLine(qvtext::FormatStdStringAny("%s [参数:%d %s]", text.c_str(), number, detail.c_str()));
}

void CXProjectSyncWnd::OnClearLog()
{
    m_pLogList->clear();
}

void CXProjectSyncWnd::OnToggleAutoScroll()
{
    m_bAutoScroll = m_bAutoScroll == 1 ? 0 : 1;
}

// Besides building the menu it sets m_pSelFile, which OnUploadFile uses afterwards. The pointer is
// reset first, so an earlier choice cannot be uploaded by a click on nothing. Without a selected
// file there is no menu.
std::unique_ptr<QMenu> CXProjectSyncWnd::FileListMenu()
{
    m_pSelFile = nullptr;
    // The search runs from the bottom and stops at the first hit: with rows 2 and 5 selected, row
    // 5 is the one uploaded.
    for (int i = m_pFileList->topLevelItemCount() - 1; i >= 0; --i) {
        if (m_pFileList->topLevelItem(i)->isSelected()) {
            const auto row = static_cast<std::size_t>(m_pFileList->topLevelItem(i)->data(0, Qt::UserRole).toInt());
            // Guards the lookup, since the row number was stored when the list was filled.
            if (row < m_arrFiles.size())
                m_pSelFile = m_arrFiles[row].get();
            break;
        }
    }
    if (!m_pSelFile)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(GbkToQString("上传到设备"))->setData(ID_FILE_UPLOAD);
    return menu;
}

std::unique_ptr<QMenu> CXProjectSyncWnd::LogListMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(GbkToQString("清空"))->setData(ID_LOG_CLEAR);
    menu->addSeparator();
    // The entry names what a click will do, not the present state: while scrolling is on it offers
    // to stop it.
    menu->addAction(GbkToQString(m_bAutoScroll == 1 ? "停止滚动" : "自动滚动"))->setData(ID_LOG_AUTOSCROLL);
    return menu;
}

void CXProjectSyncWnd::OnCommand(int id)
{
    switch (id) {
    case ID_FILE_UPLOAD:
        OnUploadFile();
        break;
    case ID_LOG_CLEAR:
        OnClearLog();
        break;
    case ID_LOG_AUTOSCROLL:
        OnToggleAutoScroll();
        break;
    default:
        break;
    }
}

// --- resources and restarts ---------------------------------------------------------

void CXProjectSyncWnd::OnQueryResources()
{
    // Only sends the request; the answer comes later through OnVerListReply, and until then the
    // type and modules keep their earlier values.
    CRMClientWnd* link = CheckFleetLink(this);
    if (!link)
        return;
    link->SendKMsg(m_pBox->m_strSN, 0, 0, {}, KMSG_FETCH_VER_LIST, 0, 0, {}, nullptr, 0);
}

void CXProjectSyncWnd::OnVerListReply(const qvwire::TKMsg& msg)
{
    // A reply of another kind or without data changes nothing, so the modules already known stay.
    if (msg.Kind() != KMSG_FETCH_VER_LIST || msg.m_data.empty())
        return;
    // The modules are replaced, not merged: a second query must not list drivers twice.
    m_arrModules.clear();
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), static_cast<int>(msg.m_data.size()));
    // The payload holds a number that is not used, the device type, the version text, the module
    // count and then the modules, and must be read in that order. Type and version start from the
    // present values and are taken over only after a read without failure, so a short reply cannot
    // wipe them.
    std::int32_t unused = 0, type = m_nDeviceType, count = 0;
    ar.ReadInt32(unused);
    ar.ReadInt32(type);
    if (!ar.HasReadFailure())
        m_nDeviceType = type;
    std::string version = m_strDeviceVer;
    ar.ReadString(version);
    if (!ar.HasReadFailure())
        m_strDeviceVer = version;
    ar.ReadInt32(count);
    // The count comes from the gateway: no more records than the bytes can hold, and none
    // after the first that does not read whole.
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure() && ar.Remaining() >= kModuleMinBytes; ++i) {
        // With a count of 1000 but 30 bytes left, at most two records of 12 bytes or more fit, and
        // the loop ends there.
        auto module = std::make_unique<TCVModuleVer>();
        ar.ReadInt32(module->m_nKind);
        ar.ReadString(module->m_strName);
        ar.ReadString(module->m_strVersion);
        // A record cut off in the middle is dropped; the whole ones before it are kept.
        if (ar.HasReadFailure())
            break;
        m_arrModules.push_back(std::move(module));
    }
    m_pTargetInfo->setText(GbkToQString(qvtext::FormatStdStringAny(
        "类型:%s 版本:%s", TargetDeviceTypeName(m_nDeviceType).c_str(), m_strDeviceVer.c_str())));
    // findData gives -1 for a type the box does not list, and the box then falls back to the
    // prompt at position 0.
    const int pos = m_pTargetBox->findData(m_nDeviceType);
    m_pTargetBox->setCurrentIndex(pos > 0 ? pos : 0);
}

// Sends operation 1 (apply) or 0 (reboot) and then locks both buttons for disableMs, so neither
// command can be repeated while the gateway restarts. CheckRestartLink must have passed, since the
// link is used here without a null test. If sending fails, the buttons stay enabled.
void CXProjectSyncWnd::Restart(std::int32_t operation, int disableMs)
{
    CRMClientWnd* link = FleetHost().RMClient();
    if (link->SendBoxRestart(m_pBox->m_strSN, operation, 0, 0, {}, 0, 0, nullptr) != 0)
        return;
    m_pTimer->start(disableMs);
    m_pApply->setEnabled(false);
    m_pReboot->setEnabled(false);
}

// Without a link object it returns quietly; a link that exists but is not connected is reported to
// the operator.
bool CXProjectSyncWnd::CheckRestartLink()
{
    CRMClientWnd* link = FleetHost().RMClient();
    if (!link)
        return false;
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("网络中断!", "提示", qvsys::MB_OK, this);
        return false;
    }
    return true;
}

void CXProjectSyncWnd::OnApplyUpdate()
{
    // Applying asks no question and locks the buttons for 30 seconds; a reboot asks first and
    // locks them for 60.
    if (CheckRestartLink())
        Restart(1, 30000);
}

void CXProjectSyncWnd::OnRebootDevice()
{
    if (!CheckRestartLink())
        return;
    if (qvsys::QvMessageBox("该指令将会是设备重新启动,您确认进行此操作?", "警告", qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    Restart(0, 60000);
}

// Ends the lock by time alone: it does not tell whether the gateway came back, which a new
// resource query can show.
void CXProjectSyncWnd::OnTimer()
{
    m_pTimer->stop();
    m_pApply->setEnabled(true);
    m_pReboot->setEnabled(true);
}

} // namespace qvconsole
