#pragma once
// CXProjectSyncWnd: a gateway's online maintenance window. It asks the gateway for its
// kernel, platform type and modules, builds the update list of one target type from the
// development system's installation, uploads single entries, has the gateway's project
// fetched into the local cache, restarts the gateway and starts the development system on
// the cached project. Every step is logged in the window.
#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/wire/KMsg.h"
#include "console/fleet/XProjectTFile.h"
#include "console/model/XBox.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace qvconsole {

// One module the gateway reported.
struct TCVModuleVer {
    std::int32_t m_nKind = 0;
    std::string m_strName;
    std::string m_strVersion;
};

// "Unknown:%d" for a code without a name.
std::string TargetDeviceTypeName(int code);
// "未知" for a kind without a name.
std::string FileKindName(int kind);

class CXProjectSyncWnd : public QDialog, public IXBoxWnd {
public:
    static constexpr int kTemplateId = 329;
    enum : int {
        ID_FILE_UPLOAD = 40000,
        ID_LOG_CLEAR = 40001,
        ID_LOG_AUTOSCROLL = 40002,
    };
    static constexpr int kMaxLogRows = 1024;

    explicit CXProjectSyncWnd(CXBox* box, QWidget* parent = nullptr);
    ~CXProjectSyncWnd() override;

    // Command 51010 of the navigation pane: the gateway's window, made hidden on first use,
    // titled afresh and shown.
    static CXProjectSyncWnd* OpenFor(CXBox& box);
    void ShowForDevice();

    void OnVerListReply(const qvwire::TKMsg& msg);
    void OnFileSyncReply(const qvwire::TKMsg& msg);
    void LogTransferStatus(const std::string& text, int number, const std::string& detail);
    void AddLogLine(const std::string& text);

    void OnQueryResources();
    void OnGenerateList();
    void BuildUpdateList(int targetType);
    void FillFileList();
    void OnUploadFile();
    void OnFetchDeviceProject();
    void OnApplyUpdate();
    void OnRebootDevice();
    void OnEditProject();
    void OnOpenCacheFolder();
    void OnExportProject();
    void OnImportProject();
    void OnTimer();
    void OnClearLog();
    void OnToggleAutoScroll();

    // The context menus (null: no menu); the file list's also chooses m_pSelFile.
    std::unique_ptr<QMenu> FileListMenu();
    std::unique_ptr<QMenu> LogListMenu();
    void OnCommand(int id);

    // Controls and state, for the shell and tests.
    QTreeWidget* FileList() const { return m_pFileList; }
    QTreeWidget* LogList() const { return m_pLogList; }
    QComboBox* TargetBox() const { return m_pTargetBox; }
    QLineEdit* TargetInfo() const { return m_pTargetInfo; }
    QLineEdit* PieceSizeEdit() const { return m_pPieceSize; }
    QLineEdit* TimeoutEdit() const { return m_pTimeout; }
    QPushButton* ApplyButton() const { return m_pApply; }
    QPushButton* RebootButton() const { return m_pReboot; }
    QTimer* RestartTimer() const { return m_pTimer; }
    const std::vector<std::unique_ptr<CXProjectTFile>>& Files() const { return m_arrFiles; }
    const std::vector<std::unique_ptr<TCVModuleVer>>& Modules() const { return m_arrModules; }
    CXProjectTFile* SelectedFile() const { return m_pSelFile; }
    int DeviceType() const { return m_nDeviceType; }
    bool AutoScroll() const { return m_bAutoScroll != 0; }
    CXBox* Box() const { return m_pBox; }

    // The cached project of a gateway: <work>/<SN>/db.xml; nullopt when the SN is not one
    // plain name.
    static std::optional<std::filesystem::path> CachedProjectPath(const std::string& sn);
    // The development system's executable in its installation folder.
    static std::filesystem::path StudioExe();
    // The development system's one argument for the gateway's cached project.
    static std::string EditProjectLine(const CXBox& box, const std::filesystem::path& project,
                                       std::uint64_t mainWnd);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // Piece size and timeout from fields 1038 and 1039, the size bounded to 512..maxPiece.
    void TransferParams(std::int32_t maxPiece, std::int32_t& pieceSize, std::int32_t& timeout) const;
    // The restarts: silent without a link window, "网络中断!" when it is not connected.
    bool CheckRestartLink();
    void Restart(std::int32_t operation, int disableMs);
    void ClearFiles();

    CXBox* m_pBox;
    std::vector<std::unique_ptr<CXProjectTFile>> m_arrFiles;
    CXProjectTFile* m_pSelFile = nullptr;
    int m_bAutoScroll = 1;
    int m_nDeviceType = 0;
    std::string m_strDeviceVer;
    std::vector<std::unique_ptr<TCVModuleVer>> m_arrModules;

    QTreeWidget* m_pFileList = nullptr;
    QComboBox* m_pTargetBox = nullptr;
    QTreeWidget* m_pLogList = nullptr;
    QLineEdit* m_pTargetInfo = nullptr;
    QLineEdit* m_pPieceSize = nullptr;
    QLineEdit* m_pTimeout = nullptr;
    QPushButton* m_pApply = nullptr;
    QPushButton* m_pReboot = nullptr;
    QTimer* m_pTimer = nullptr;
};

} // namespace qvconsole
