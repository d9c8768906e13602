#pragma once
// The update window: the modules of the catalogue with their versions and states, check
// boxes, "全选" / "全不选" / "一键更新", a menu per row and a status bar. It owns the
// download manager and shows what the core's install decisions did.
#include "common/sys/MsgTarget.h"
#include "patcher/core/InstallDecision.h"
#include "patcher/core/WebTaskMgr.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace qvpatcher {

inline constexpr std::uint32_t WM_PATCHER_PROGRESS = 0x438;

class CMyMainWnd : public QDialog, public qvsys::CMsgTarget, public IWebReportSink {
public:
    enum Column { kColKind, kColName, kColDesc, kColLVer, kColPVer, kColState, kColDownload, kColInfo, kColumns };
    enum : int { IDC_SELECT_ALL = 1003, IDC_SELECT_NONE = 1004, IDC_UPDATE_ALL = 1005, ID_DOWNLOAD_INSTALL = 40000 };
    static constexpr std::uint32_t kButtonTimer = 0;

    struct Services {
        TModuleCatalog* catalog = nullptr;
        PatcherFolders folders;
        std::string downloadBase;
        std::function<void(const std::string&)> downloaderLog; // "WComm" lines
        std::function<void()> requestQuit;                     // posts PATCHER_MAIL_QUIT to the frame
        // Closing the client programs before an update (tests replace it).
        std::function<int(QObject* owner)> closeClientPrograms;
    };

    explicit CMyMainWnd(Services services, QWidget* parent = nullptr);
    ~CMyMainWnd() override;

    void StartDownloader();
    void StopDownloader();
    void RefreshList();
    void FillList();
    void SetStatusText(const std::string& text);
    void UpdateButtonState();
    void PostProgress(TWebCommLog report) override;

    void OnSelectAll();
    void OnSelectNone();
    void OnUpdateAll();
    // "下载安装" for the record of a row.
    void OnDownloadInstall(const CQVModule* module);

    // For the tests and the views: the row of a record, the texts and check state of a row.
    QTreeWidgetItem* FindRow(const CQVModule* module) const;
    std::string CellText(const CQVModule* module, Column column) const;
    std::string CellToolTip(const CQVModule* module, Column column) const;
    bool IsChecked(const CQVModule* module) const;
    void SetChecked(const CQVModule* module, bool checked);
    bool IsUpdateEnabled() const;
    std::string StatusText() const;
    CWebTaskMgr& Downloader() { return *m_pDownloader; }

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape goes the way of the close box.
    void reject() override { close(); }

private:
    QTreeWidgetItem* AppendRow(const CQVModule* module);
    void SetRowTexts(QTreeWidgetItem* row, const CQVModule& module);
    void SetCell(const CQVModule* module, Column column, const std::string& text);
    void OnProgress();
    void HandleProgress(const TWebCommLog& report);
    // Installs from the cache when it holds the published package; true when that worked or
    // another updater is installing (the row shows which), false when the module must be
    // downloaded.
    bool TryCacheInstall(CQVModule& module);
    // The install waits for another updater; the module stays offered.
    void ShowInstallBusy(const CQVModule& module);
    // The install that follows a finished download, shown in the module's row.
    void ShowDownloadInstall(CQVModule& module);
    void ShowContextMenu(const QPoint& pos);
    CQVModule* Mutable(const CQVModule* module) const;

    Services m_services;
    std::unique_ptr<CWebTaskMgr> m_pDownloader;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_selectNone = nullptr;
    QPushButton* m_updateAll = nullptr;
    QStatusBar* m_statusBar = nullptr;
    std::mutex m_lock;
    std::deque<TWebCommLog> m_reports;
    const CQVModule* m_pMenuModule = nullptr;
    bool m_bFirstRefresh = true;
    bool m_bFilling = false;
};

} // namespace qvpatcher
