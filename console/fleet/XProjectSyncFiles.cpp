// The maintenance window's update list, its transfers, and the development system with the
// gateway's cached project.
#include "console/fleet/XProjectSyncWnd.h"

#include "common/sys/MessageBox.h"
#include "common/sys/PlainName.h"
#include "common/sys/Process.h"
#include "common/sys/WinFileNames.h"
#include "common/text/Gbk.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/FileChooser.h"
#include "common/ui/ModalRunner.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/XProjectASSaveDlg.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMDispatcherWnd.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace qvconsole {

namespace fs = std::filesystem;
using qvtext::GbkToQString;
using qvtext::QStringToGbk;

namespace {

// Maps a device type code to its folder under KernelUpdate and to the file extension of its
// drivers.
struct TKernelPackage {
    int code;
    const char* folder;
    const char* driverExt; // null: no driver entries
};

// Holds the same codes as kTargetTypes in the window's own source. A type added to one table needs
// an entry in the other, or it could be chosen but would get no firmware files.
constexpr TKernelPackage kPackages[] = {
    {1, "win32", nullptr},      {3, "linux_arm", "soa"},  {4, "linux_a80", "a80"},
    {5, "linux_x86", "so"},     {7, "linux_mx0", "mx0"},  {8, "linux_imx6", "imx6"},
    {9, "linux_h30", "h30"},    {11, "linux_a72", "a72"}, {12, "linux_x64", "x64"},
    {13, "linux_t64", "t64"},   {14, "linux_nx8", "nx8"}, {15, "linux_u16", "u16"},
    {16, "linux_rk3", "rk3"},
};

void Tell(const std::string& text, QWidget* owner)
{
    qvsys::QvMessageBox(text, "提示", qvsys::MB_OK, owner);
}

// Paths are UTF-8 here while message texts are GBK; characters GBK lacks are lost, so use the
// result for display and not to open a file.
std::string PathText(const fs::path& path)
{
    return qvtext::Utf8ToGbkLossy(path.string());
}

// Reads the ver attribute of Product in the installation's verinfo.xml. A missing file, element or
// attribute gives an empty text, which leaves the local version column blank.
std::string LocalKernelVersion()
{
    pugi::xml_document doc;
    if (!doc.load_file((App().m_strInstallPath / "verinfo.xml").c_str(), pugi::parse_default, pugi::encoding_utf8))
        return {};
    const pugi::xml_node product = doc.child("Product");
    return product ? product.attribute("ver").value() : std::string();
}

} // namespace

// --- update list ------------------------------------------------------------------------

void CXProjectSyncWnd::TransferParams(std::int32_t maxPiece, std::int32_t& pieceSize, std::int32_t& timeout) const
{
    // atoi turns an empty or non-numeric field into 0, which the next line raises to 512. The
    // upper bound is the caller's: 40000 stays 40000 for an upload (65536) but becomes 32768 for a
    // fetch (32768).
    pieceSize = std::atoi(QStringToGbk(m_pPieceSize->text()).c_str());
    pieceSize = pieceSize < 512 ? 512 : (pieceSize > maxPiece ? maxPiece : pieceSize);
    timeout = std::atoi(QStringToGbk(m_pTimeout->text()).c_str());
    // Unlike the piece size, a timeout outside 30 to 600 is not moved to the nearest bound: 29 and
    // 700 both become 90.
    if (timeout < 30 || timeout > 600)
        timeout = 90;
}

void CXProjectSyncWnd::ClearFiles()
{
    m_pFileList->clear();
    // The selection points into m_arrFiles, so it must be dropped together with the files it could
    // refer to.
    m_pSelFile = nullptr;
    m_arrFiles.clear();
}

// Needs an answered resource query first, since OnVerListReply sets the device type and 0 means
// unknown. The operator's choice must equal the reported type. The old list is cleared before
// these checks, so a refusal leaves the list empty.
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

// For an SN "GW01" this is GW01/db.xml under the work directory. The path is only composed:
// neither the folder nor the file needs to exist, so callers test for the file themselves. An SN
// that JoinPlainGbkName refuses gives nullopt.
std::optional<fs::path> CXProjectSyncWnd::CachedProjectPath(const std::string& sn)
{
    auto folder = qvsys::JoinPlainGbkName(App().m_strWorkDir, sn);
    if (!folder)
        return std::nullopt;
    return *folder / "db.xml";
}

// Appends in a fixed order: the cached project, the firmware files of the type, then the drivers
// of the modules the gateway reported. It does not clear the list, so ClearFiles must have run
// before.
void CXProjectSyncWnd::BuildUpdateList(int targetType)
{
    const fs::path install = App().m_strInstallPath;
    const std::string localKernel = LocalKernelVersion();
    std::int32_t pieceSize = 0, timeout = 0;
    TransferParams(65536, pieceSize, timeout);
    // The returned pointer stays usable while the vector grows, because the vector holds
    // unique_ptrs and the objects themselves do not move.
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
    // A type without a package keeps the db.xml entry alone.
    if (!package)
        return;
    // All firmware files carry the same pair of versions: the console's from verinfo.xml and the
    // one the gateway reported.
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
        // Only kinds 1 and 2 have a driver folder; modules of other kinds get no entry.
        const char* root = module->m_nKind == 1 ? "IoDrivers" : module->m_nKind == 2 ? "DsDrivers" : nullptr;
        if (!root)
            continue;
        // Module names come from the gateway: only a plain name may become a folder and file.
        const auto folder = qvsys::JoinPlainGbkName(install / root, module->m_strName);
        if (!folder)
            continue;
        // Two encodings run side by side: the local path is built from the UTF-8 name, while the
        // names stored in the entry are GBK. A module "Abc" of kind 1 on type 11 gives
        // IoDrivers/Abc/Abc.a72 and the file name "Abc.a72".
        const std::string utf8Name = folder->filename().string();
        const std::string fileName = module->m_strName + "." + package->driverExt;
        CXProjectTFile* f = add(*folder / (utf8Name + "." + package->driverExt), module->m_nKind,
                                module->m_strName, fileName);
        std::string version;
        // The local version is read from the .dll in the same folder, not from the file to be
        // sent. If it cannot be read, the version stays blank and the entry is still listed.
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
        // FileListMenu turns this number back into an index into m_arrFiles, so rows and files
        // must stay in the same order until the next fill.
        item->setData(0, Qt::UserRole, row++);
        m_pFileList->addTopLevelItem(item);
    }
}

// --- transfers ------------------------------------------------------------------------

void CXProjectSyncWnd::OnUploadFile()
{
    // Set by FileListMenu when the context menu opens; without a selected row there is nothing to
    // send.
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
    // Types 11 to 16 are loaded with flag 1, the others with 0; type 9, for example, gets 0.
    const int md5 = m_nDeviceType >= 11 && m_nDeviceType <= 16 ? 1 : 0;
    std::string error;
    // Loading fills m_buffer, which the send below reads, so it has to succeed first.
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

// First half of a two-step fetch: this asks for the gateway's project to go to the platform.
// OnFileSyncReply sends the second request once the platform reports the right state.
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
    // Each notice is logged, but only the pair 1 and 3 moves on to the second request; other pairs
    // end here.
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
    // An empty description becomes one space, so the field between its semicolons is not empty: "
    // /w/GW01/db.xml;Pump; ;42" for name "Pump" and window id 42.
    const std::string desc = box.m_strDesc.empty() ? std::string(" ") : box.m_strDesc;
    return qvtext::FormatStdStringAny(" %s;%s;%s;%llu", PathText(project).c_str(), box.m_strName.c_str(),
                                      desc.c_str(), static_cast<unsigned long long>(mainWnd));
}

// Checks run from the program to the data: it must be installed, not running already, and the
// gateway needs a cached project that opens and is not empty. Only then is the program started
// with that project.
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
    // file_size runs before ec is tested, so an error it sets is seen in the same condition.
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
    // Editing, exporting and importing all refuse while the development system runs, as it works
    // on the same cached db.xml that would be read or replaced here.
    if (qvsys::IsProcessRunning(StudioExe())) {
        Tell("开发系统正在运行...请先关闭开发系统", this);
        return;
    }
    CXProjectASSaveDlg dlg(*project, this);
    qvui::RunModal(dlg);
}

// Replaces the cached db.xml with the one from a chosen project folder. CVProject.xml must be
// present as a sign of a project folder, but its content is neither read nor copied.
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
    // Without a usable SN path the copy is skipped and reported as a failure, like a copy error.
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
