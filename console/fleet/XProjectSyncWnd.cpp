#include "console/fleet/XProjectSyncWnd.h"

#include "common/sys/MessageBox.h"
#include "common/sys/PlainName.h"
#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"
#include "common/text/Gbk.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "common/ui/FileChooser.h"
#include "common/ui/ModalRunner.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/XProjectASSaveDlg.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMDispatcherWnd.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace qvconsole {

namespace fs = std::filesystem;
using qvtext::GbkToQString;
using qvtext::QStringToGbk;

namespace {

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

struct TKernelPackage {
    int code;
    const char* folder;
    const char* driverExt; // null: no driver entries
};

constexpr TKernelPackage kPackages[] = {
    {1, "win32", nullptr},      {3, "linux_arm", "soa"},  {4, "linux_a80", "a80"},
    {5, "linux_x86", "so"},     {7, "linux_mx0", "mx0"},  {8, "linux_imx6", "imx6"},
    {9, "linux_h30", "h30"},    {11, "linux_a72", "a72"}, {12, "linux_x64", "x64"},
    {13, "linux_t64", "t64"},   {14, "linux_nx8", "nx8"}, {15, "linux_u16", "u16"},
    {16, "linux_rk3", "rk3"},
};

// A module record holds at least its kind and two text lengths.
constexpr int kModuleMinBytes = 12;

void Tell(const std::string& text, QWidget* owner)
{
    qvsys::QvMessageBox(text, "提示", qvsys::MB_OK, owner);
}

std::string PathText(const fs::path& path)
{
    return qvtext::Utf8ToGbkLossy(path.string());
}

QPushButton* Button(QWidget* owner, int id, const char* text)
{
    auto* b = new QPushButton(GbkToQString(text), owner);
    b->setObjectName(QString::number(id));
    return b;
}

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

std::string LocalKernelVersion()
{
    pugi::xml_document doc;
    if (!doc.load_file((App().m_strInstallPath / "verinfo.xml").c_str(), pugi::parse_default, pugi::encoding_utf8))
        return {};
    const pugi::xml_node product = doc.child("Product");
    return product ? product.attribute("ver").value() : std::string();
}

} // namespace

std::string TargetDeviceTypeName(int code)
{
    for (const TTargetType& t : kTargetTypes)
        if (t.code == code)
            return t.name;
    return qvtext::FormatStdStringAny("Unknown:%d", code);
}

std::string FileKindName(int kind)
{
    static const char* const kNames[] = {"工程", "采集驱动", "转发驱动", "GPRS驱动", "内核固件", "普通文件"};
    return kind >= 0 && kind < 6 ? kNames[kind] : "未知";
}

// ---------------------------------------------------------------------------------------

CXProjectTFile::CXProjectTFile(CXBox* box, fs::path localPath, std::int32_t pieceSize,
                               std::int32_t timeout, std::int32_t kind, const std::string& subDir,
                               const std::string& fileName)
    : m_pBox(box), m_strLocalPath(std::move(localPath))
{
    m_head.Init();
    m_head.m_strSN = box ? box->m_strSN : std::string();
    m_head.m_nValue = kind;
    m_head.m_nPieceSize = pieceSize;
    m_head.m_nTimeout = timeout;
    m_head.m_strSubDir = subDir;
    m_head.m_strFileName = fileName;
    m_strOperator = App().m_strEnt + "." + App().m_strUser;
}

CXProjectTFile::~CXProjectTFile()
{
    m_head.Free();
}

int CXProjectTFile::LoadForUpload(std::string& errorText, int md5)
{
    const std::string shown = PathText(m_strLocalPath);
    std::error_code ec;
    if (m_strLocalPath.empty() || !fs::is_regular_file(m_strLocalPath, ec)) {
        errorText = qvtext::FormatStdStringAny("本地文件不存在 File=%s", shown.c_str());
        return -1;
    }
    std::ifstream in(m_strLocalPath, std::ios::binary);
    if (!in) {
        errorText = qvtext::FormatStdStringAny("本地文件损坏.Err0,请检查本机病毒防火墙及相关权限! File=%s", shown.c_str());
        return -1;
    }
    if (fs::file_size(m_strLocalPath, ec) == 0 || ec) {
        errorText = qvtext::FormatStdStringAny("本地文件损坏.Err1,请检查本机病毒防火墙及相关权限! File=%s", shown.c_str());
        return -2;
    }
    const auto first = m_head.m_strFileName.find_first_not_of(" \t\r\n");
    const auto last = m_head.m_strFileName.find_last_not_of(" \t\r\n");
    m_head.m_strFileName = first == std::string::npos ? std::string()
                                                      : m_head.m_strFileName.substr(first, last - first + 1);
    if (m_head.m_strFileName.empty()) {
        errorText = qvtext::FormatStdStringAny("目标文件名错误! File=%s", m_head.m_strFileName.c_str());
        return -1;
    }
    m_head.m_strVersion = m_strLocalVer;
    m_head.m_strOperator = m_strOperator;
    m_buffer.clear();
    const std::int32_t pver = m_pBox ? m_pBox->m_nPver : 0;
    if (m_head.Load(m_strLocalPath, pver, md5 != 0, m_buffer, errorText) != 0) {
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        return -2;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------

CXProjectSyncWnd::CXProjectSyncWnd(CXBox* box, QWidget* parent) : QDialog(parent), m_pBox(box)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GbkToQString("设备在线更新"));

    m_pFileList = Report(this, 1000, {{"类型", 80}, {"名称", 160}, {"本地版本", 100}, {"设备版本", 100}, {"参数", 220}});
    m_pLogList = Report(this, 1041, {{"时间", 150}, {"内容", 490}});
    m_pTargetBox = new QComboBox(this);
    m_pTargetBox->setObjectName("1035");
    m_pTargetBox->addItem(GbkToQString("请选择目标设备类型"), 0);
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
    auto popup = [this](std::unique_ptr<QMenu> menu) {
        if (!menu)
            return;
        if (QAction* chosen = menu->exec(QCursor::pos()))
            OnCommand(chosen->data().toInt());
    };
    connect(m_pFileList, &QWidget::customContextMenuRequested, this, [this, popup] { popup(FileListMenu()); });
    connect(m_pLogList, &QWidget::customContextMenuRequested, this, [this, popup] { popup(LogListMenu()); });
    FillFileList();
}

CXProjectSyncWnd::~CXProjectSyncWnd() = default;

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

void CXProjectSyncWnd::ShowForDevice()
{
    setWindowTitle(GbkToQString(qvtext::FormatStdStringAny("设备在线维护 %s %s [%s]", m_pBox->m_strName.c_str(),
                                                           m_pBox->m_strDesc.c_str(), m_pBox->m_strSN.c_str())));
    show();
    raise();
}

void CXProjectSyncWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void CXProjectSyncWnd::reject()
{
    hide();
}

// --- log ------------------------------------------------------------------------------

void CXProjectSyncWnd::AddLogLine(const std::string& text)
{
    while (m_pLogList->topLevelItemCount() >= kMaxLogRows)
        delete m_pLogList->takeTopLevelItem(0);
    auto* item = new QTreeWidgetItem;
    item->setText(0, GbkToQString(qvtext::NowText()));
    item->setText(1, GbkToQString(text));
    m_pLogList->addTopLevelItem(item);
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

std::unique_ptr<QMenu> CXProjectSyncWnd::FileListMenu()
{
    m_pSelFile = nullptr;
    for (int i = m_pFileList->topLevelItemCount() - 1; i >= 0; --i) {
        if (m_pFileList->topLevelItem(i)->isSelected()) {
            const auto row = static_cast<std::size_t>(m_pFileList->topLevelItem(i)->data(0, Qt::UserRole).toInt());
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
    CRMClientWnd* link = CheckFleetLink(this);
    if (!link)
        return;
    link->SendKMsg(m_pBox->m_strSN, 0, 0, {}, KMSG_FETCH_VER_LIST, 0, 0, {}, nullptr, 0);
}

void CXProjectSyncWnd::OnVerListReply(const qvwire::TKMsg& msg)
{
    if (msg.Kind() != KMSG_FETCH_VER_LIST || msg.m_data.empty())
        return;
    m_arrModules.clear();
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), static_cast<int>(msg.m_data.size()));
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
        auto module = std::make_unique<TCVModuleVer>();
        ar.ReadInt32(module->m_nKind);
        ar.ReadString(module->m_strName);
        ar.ReadString(module->m_strVersion);
        if (ar.HasReadFailure())
            break;
        m_arrModules.push_back(std::move(module));
    }
    m_pTargetInfo->setText(GbkToQString(qvtext::FormatStdStringAny(
        "类型:%s 版本:%s", TargetDeviceTypeName(m_nDeviceType).c_str(), m_strDeviceVer.c_str())));
    const int pos = m_pTargetBox->findData(m_nDeviceType);
    m_pTargetBox->setCurrentIndex(pos > 0 ? pos : 0);
}

void CXProjectSyncWnd::Restart(std::int32_t operation, int disableMs)
{
    CRMClientWnd* link = FleetHost().RMClient();
    if (link->SendBoxRestart(m_pBox->m_strSN, operation, 0, 0, {}, 0, 0, nullptr) != 0)
        return;
    m_pTimer->start(disableMs);
    m_pApply->setEnabled(false);
    m_pReboot->setEnabled(false);
}

bool CXProjectSyncWnd::CheckRestartLink()
{
    CRMClientWnd* link = FleetHost().RMClient();
    if (!link)
        return false;
    if (!link->IsConnected()) {
        Tell("网络中断!", this);
        return false;
    }
    return true;
}

void CXProjectSyncWnd::OnApplyUpdate()
{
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

void CXProjectSyncWnd::OnTimer()
{
    m_pTimer->stop();
    m_pApply->setEnabled(true);
    m_pReboot->setEnabled(true);
}

// --- update list ------------------------------------------------------------------------

void CXProjectSyncWnd::TransferParams(std::int32_t maxPiece, std::int32_t& pieceSize, std::int32_t& timeout) const
{
    pieceSize = std::atoi(QStringToGbk(m_pPieceSize->text()).c_str());
    pieceSize = pieceSize < 512 ? 512 : (pieceSize > maxPiece ? maxPiece : pieceSize);
    timeout = std::atoi(QStringToGbk(m_pTimeout->text()).c_str());
    if (timeout < 30 || timeout > 600)
        timeout = 90;
}

void CXProjectSyncWnd::ClearFiles()
{
    m_pFileList->clear();
    m_pSelFile = nullptr;
    m_arrFiles.clear();
}

void CXProjectSyncWnd::OnGenerateList()
{
    ClearFiles();
    if (m_nDeviceType == 0) {
        Tell("请先查询设备资源!", this);
        return;
    }
    const int chosen = m_pTargetBox->currentData().toInt();
    if (chosen == 0) {
        Tell("请选择目标设备类型!", this);
        return;
    }
    if (chosen != m_nDeviceType) {
        Tell("目标设备类型选择错误!", this);
        return;
    }
    BuildUpdateList(chosen);
    FillFileList();
}

std::optional<fs::path> CXProjectSyncWnd::CachedProjectPath(const std::string& sn)
{
    auto folder = qvsys::JoinPlainGbkName(App().m_strWorkDir, sn);
    if (!folder)
        return std::nullopt;
    return *folder / "db.xml";
}

void CXProjectSyncWnd::BuildUpdateList(int targetType)
{
    const fs::path install = App().m_strInstallPath;
    const std::string localKernel = LocalKernelVersion();
    std::int32_t pieceSize = 0, timeout = 0;
    TransferParams(65536, pieceSize, timeout);
    auto add = [&](fs::path path, std::int32_t kind, const std::string& subDir, const std::string& name) {
        m_arrFiles.push_back(
            std::make_unique<CXProjectTFile>(m_pBox, std::move(path), pieceSize, timeout, kind, subDir, name));
        return m_arrFiles.back().get();
    };

    // A gateway whose SN is no plain name has no cache folder: its entry fails at upload.
    add(CachedProjectPath(m_pBox->m_strSN).value_or(fs::path()), 0, {}, "db.xml");

    const TKernelPackage* package = nullptr;
    for (const TKernelPackage& p : kPackages)
        if (p.code == targetType)
            package = &p;
    if (!package)
        return;
    auto kernel = [&](const char* folder, const char* file) {
        CXProjectTFile* f = add(install / "KernelUpdate" / folder / file, 4, {}, file);
        f->m_strLocalVer = localKernel;
        f->m_strDeviceVer = m_strDeviceVer;
    };
    if (targetType == 1) {
        kernel("win32", "corvlet_update.zip");
        kernel("linux_arm", "zfcode.dat");
        return;
    }
    kernel(package->folder, "corvlet_update.zip");
    kernel(package->folder, "zfcode.dat");
    kernel(package->folder, "upgrade.sh");
    if (!package->driverExt)
        return;
    for (const auto& module : m_arrModules) {
        const char* root = module->m_nKind == 1 ? "IoDrivers" : module->m_nKind == 2 ? "DsDrivers" : nullptr;
        if (!root)
            continue;
        // Module names come from the gateway: only a plain name may become a folder and file.
        const auto folder = qvsys::JoinPlainGbkName(install / root, module->m_strName);
        if (!folder)
            continue;
        const std::string utf8Name = folder->filename().string();
        const std::string fileName = module->m_strName + "." + package->driverExt;
        CXProjectTFile* f = add(*folder / (utf8Name + "." + package->driverExt), module->m_nKind,
                                module->m_strName, fileName);
        std::string version;
        if (GetFileVersionText(*folder / qvsys::NativeFileName(utf8Name + ".dll"), version))
            f->m_strLocalVer = version;
        f->m_strDeviceVer = module->m_strVersion;
    }
}

void CXProjectSyncWnd::FillFileList()
{
    m_pFileList->clear();
    int row = 0;
    for (const auto& f : m_arrFiles) {
        auto* item = new QTreeWidgetItem;
        const std::string name = f->m_head.m_strSubDir.empty()
                                     ? f->m_head.m_strFileName
                                     : f->m_head.m_strSubDir + "\\" + f->m_head.m_strFileName;
        item->setText(0, GbkToQString(FileKindName(f->m_head.m_nValue)));
        item->setText(1, GbkToQString(name));
        item->setText(2, GbkToQString(f->m_strLocalVer));
        item->setText(3, GbkToQString(f->m_strDeviceVer));
        item->setText(4, GbkToQString(qvtext::FormatStdStringAny("PackSize=%d Timeout=%d", f->m_head.m_nPieceSize,
                                                                 f->m_head.m_nTimeout)));
        item->setData(0, Qt::UserRole, row++);
        m_pFileList->addTopLevelItem(item);
    }
}

// --- transfers ------------------------------------------------------------------------

void CXProjectSyncWnd::OnUploadFile()
{
    CXProjectTFile* file = m_pSelFile;
    if (!file)
        return;
    if (!ConnectedFleetLink()) {
        Tell("网络中断!", this);
        return;
    }
    const std::string question =
        qvtext::FormatStdStringAny("请确认该操作!\r\n 文件:%s将上传到设备中!", PathText(file->m_strLocalPath).c_str());
    if (qvsys::QvMessageBox(question, "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    if (m_nDeviceType == 0) {
        Tell("未知的设备型号! 请先查询设备资源!", this);
        return;
    }
    const int md5 = m_nDeviceType >= 11 && m_nDeviceType <= 16 ? 1 : 0;
    std::string error;
    if (file->LoadForUpload(error, md5) != 0) {
        Tell("文件准备错误:" + error, this);
        return;
    }
    std::int32_t pieceSize = 0, timeout = 0;
    TransferParams(65536, pieceSize, timeout);
    // Only the console's dispatching link window carries file transfers.
    auto* link = dynamic_cast<CRMDispatcherWnd*>(ConnectedFleetLink());
    std::string status;
    if (link)
        link->StartFileSend(m_pBox->m_strSN, 1, pieceSize, timeout, file->m_buffer.data(),
                            file->m_buffer.size(), status);
    OnClearLog();
    AddLogLine(status);
}

void CXProjectSyncWnd::OnFetchDeviceProject()
{
    CRMClientWnd* link = FleetHost().RMClient();
    if (!link)
        return;
    OnClearLog();
    std::int32_t pieceSize = 0, timeout = 0;
    TransferParams(32768, pieceSize, timeout);
    const int rc = link->RequestBoxFileSync(m_pBox->m_strSN, pieceSize, timeout);
    AddLogLine(rc == 0 ? "***请求:设备工程上载指令 平台发送成功!" : "***请求:设备工程上载指令 平台发送失败!");
}

void CXProjectSyncWnd::OnFileSyncReply(const qvwire::TKMsg& msg)
{
    if (msg.Kind() != KMSG_FILE_NOTICE)
        return;
    AddLogLine(msg.m_strText);
    if (msg.m_nParam != 1 || msg.m_nParam2 != 3)
        return;
    std::int32_t pieceSize = 0, timeout = 0;
    TransferParams(32768, pieceSize, timeout);
    CRMClientWnd* link = FleetHost().RMClient();
    const int rc = link ? link->RequestBoxFileUpload(m_pBox->m_strSN, pieceSize, timeout) : -1;
    AddLogLine(rc == 0 ? "***请求:平台文件同步指令 发送成功!" : "***请求:平台文件同步指令 发送失败!");
}

// --- development system and cache folder ------------------------------------------------

std::string CXProjectSyncWnd::EditProjectLine(const CXBox& box, const fs::path& project, std::uint64_t mainWnd)
{
    const std::string desc = box.m_strDesc.empty() ? std::string(" ") : box.m_strDesc;
    return qvtext::FormatStdStringAny(" %s;%s;%s;%llu", PathText(project).c_str(), box.m_strName.c_str(),
                                      desc.c_str(), static_cast<unsigned long long>(mainWnd));
}

void CXProjectSyncWnd::OnEditProject()
{
    const fs::path exe = StudioExe();
    if (!FileExists(exe)) {
        Tell("请配置Corvlet开发系统的安装路径!\r\n 主菜单->系统->设置 ", this);
        return;
    }
    if (qvsys::IsProcessRunning(exe)) {
        Tell("开发系统正在运行...", this);
        return;
    }
    const auto project = CachedProjectPath(m_pBox->m_strSN);
    if (!project || !FileExists(*project)) {
        Tell("请先将设备工程同步到本地缓存中!", this);
        return;
    }
    std::ifstream in(*project, std::ios::binary);
    if (!in) {
        Tell("工程文件损坏.Err0,请检查本机病毒防火墙及相关权限!", this);
        return;
    }
    std::error_code ec;
    if (fs::file_size(*project, ec) == 0 || ec) {
        Tell("工程文件损坏.Err1,请检查本机病毒防火墙及相关权限!", this);
        return;
    }
    // Name and description come from the platform: they travel inside the one argument,
    // never through a shell.
    qvsys::StartProcess(exe, {EditProjectLine(*m_pBox, *project, FleetHost().MainWndId())});
}

fs::path CXProjectSyncWnd::StudioExe()
{
    return App().m_strInstallPath / qvsys::NativeFileName("CVStudio2.exe");
}

void CXProjectSyncWnd::OnExportProject()
{
    const auto project = CachedProjectPath(m_pBox->m_strSN);
    if (!project || !FileExists(*project)) {
        Tell("请先将设备工程同步到本地缓存中!", this);
        return;
    }
    if (qvsys::IsProcessRunning(StudioExe())) {
        Tell("开发系统正在运行...请先关闭开发系统", this);
        return;
    }
    CXProjectASSaveDlg dlg(*project, this);
    qvui::RunModal(dlg);
}

void CXProjectSyncWnd::OnImportProject()
{
    const auto folder = qvui::ChooseFolder("选择路径:", this);
    if (!folder || folder->empty())
        return;
    if (qvsys::IsProcessRunning(StudioExe())) {
        Tell("开发系统正在运行...请先关闭开发系统", this);
        return;
    }
    if (!DirExists(*folder)) {
        Tell("您选择的路径不是有效的文件夹!", this);
        return;
    }
    if (!FileExists(*folder / "CVProject.xml") || !FileExists(*folder / "db.xml")) {
        Tell("您选择的路径不是有效的工程文件夹!", this);
        return;
    }
    // The SN folder is not made here: a gateway that never had a cached project fails.
    const auto project = CachedProjectPath(m_pBox->m_strSN);
    std::error_code ec;
    const bool copied =
        project && fs::copy_file(*folder / "db.xml", *project, fs::copy_options::overwrite_existing, ec);
    Tell(copied ? "导入工程完成!" : "导入工程文件失败!", this);
}

void CXProjectSyncWnd::OnOpenCacheFolder()
{
    const auto project = CachedProjectPath(m_pBox->m_strSN);
    if (!project)
        return;
    // A file manager shows the folder; selecting the file in it is not portable.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(project->parent_path().string())));
}

} // namespace qvconsole
