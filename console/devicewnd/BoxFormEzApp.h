#pragma once
// CBoxFormEzApp: the "边缘应用" page of a device window. Lists the gateway's edge
// applications, keeps one long-lived record per application (with its windows, data and
// plug-in), opens the console and library windows, edits a configuration online through
// the application's configurator plug-in, restarts an application, and handles every
// edge-application reply that the platform dispatcher hands over.
#include "console/devicewnd/BoxForm.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;
class QTableView;

namespace qvwire {
struct TKMsg;
}

namespace qvconsole {

struct TEzApp;
class CTextRowsModel;

class CBoxFormEzApp : public CBoxForm {
public:
    enum : int {
        kIdList = 1120, kIdStatus = 1034, kIdRefreshList = 1090, kIdApplyConfig = 1014,
        kCmdConsole = 40000, kCmdExtDb = 40010, kCmdEditConfig = 40001, kCmdRestart = 40005,
    };
    // WM_BOX_DATA code the page posts itself to run a record's plug-in (lParam: record id).
    static constexpr qvsys::WPARAM kRunConfigDll = 10000;

    explicit CBoxFormEzApp(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormEzApp() override;

    // The id that replies and list notices are posted to.
    qvsys::MsgTargetId EzAppPage() const { return TargetId(); }

    // Reply handlers, as the dispatcher calls them for this page's gateway.
    void OnAppConfigReply(const qvwire::TKMsg& msg);
    void OnAppConfigSetReply(const qvwire::TKMsg& msg);
    void OnAppTablesReply(const qvwire::TKMsg& msg);
    void OnAppTagValuesReply(const qvwire::TKMsg& msg);
    void OnAppEventsReply(const qvwire::TKMsg& msg);
    void OnAppOperationReply(const qvwire::TKMsg& msg);
    void OnAppExtDbReply(const qvwire::TKMsg& msg);
    void OnAppManualSetReply(const qvwire::TKMsg& msg);

    // 0: list merged and shown; 1: update reply (lParam its code); 10000: run a plug-in.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    void MergeApps();
    void FillList();
    // The page's record of this name and AID (both ignoring case); null when none.
    TEzApp* FindApp(const std::string& name, const std::string& aid) const;
    TEzApp* FindAppById(std::uint32_t id) const;

    // m_nSel from the list's selection, as a right click or double click finds it.
    void TakeSelection();
    // The row popup; null when no row is selected.
    QMenu* BuildListMenu();
    void OnListDblClk();
    void OnCommand(int id);
    void OnOpenConsole();
    void OnOpenExtDb();
    void OnEditConfig();
    void OnRestartApp();
    void OnRefreshList();
    void OnApplyConfig();

    const std::list<std::unique_ptr<TEzApp>>& Apps() const { return m_lstApps; }
    const CTextRowsModel& Model() const { return *m_pModel; }
    QTableView* List() const { return m_pList; }
    std::string StatusText() const;

    int m_nSel = -1;

private:
    TEzApp* SelectedApp() const;
    void RunConfigDll(TEzApp& app);
    void Status(const std::string& message);

    std::list<std::unique_ptr<TEzApp>> m_lstApps;
    std::vector<TEzApp*> m_rowApps;
    CTextRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
    QLineEdit* m_pStatus = nullptr;
};

} // namespace qvconsole
