#pragma once
// CBoxFormShell: the "控制台" page. Runs a typed command or a script file on the gateway
// (KMsg 50079, 50080), shows and changes its network interfaces (50052) and reads and sets
// one debug switch (50054). The reply handling hands every reply of these kinds to
// OnShellDeviceReply. The tab view creates the page only with rights bit 0 or 1; the page
// checks again before it changes anything.
#include "console/devicewnd/BoxForm.h"
#include "console/devicewnd/NetInterface.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTableView;

namespace qvwire {
struct TKMsg;
}

namespace qvconsole {

class CDiagRowsModel;
class CDlgIPSet;

class CBoxFormShell : public CBoxForm {
public:
    // Controls.
    enum : int {
        kIdCode = 1024, kIdCommand = 1080, kIdMode = 1035, kIdExecute = 1126, kIdScript = 1127,
        kIdScriptState = 1026, kIdBackground = 1114, kIdNetList = 1000, kIdAlmState = 1605,
        kIdReadParams = 1603, kIdWriteParams = 1604, kIdParamsState = 1606, kIdOutput = 1034,
    };
    // Interface menu commands.
    enum : int { kIdQueryNet = 40000, kIdModifyNet = 40001 };
    static constexpr std::uint32_t kTickTimer = 0;
    static constexpr std::uint32_t kTickMs = 1000;
    // Ticks from an interface change to the query that shows its effect.
    static constexpr std::int32_t kRequeryTicks = 3;

    explicit CBoxFormShell(CBoxDoc& doc, QWidget* parent = nullptr);

    void ExecuteCommand();
    void ExecuteScript();
    void QueryNetwork();
    void ModifyNetwork();
    void ReadParams();
    void WriteParams();
    // Every reply of 50052, 50054, 50079 and 50080 for this gateway.
    void OnShellDeviceReply(const qvwire::TKMsg& reply);
    void OnDeviceReply(const qvwire::TKMsg& reply) { OnShellDeviceReply(reply); }

    // One step of the page timer: counts the re-query down and queries at 1 -> 0.
    void OnTick();
    void OnTimer(std::uint32_t timerId) override;
    // The timer's interval (tests shorten it).
    void SetTickInterval(std::uint32_t ms);

    // Seams for tests: the script file chooser (nullopt: cancelled) and the dialog runner.
    using ScriptChooser = std::function<std::optional<std::filesystem::path>(QWidget*)>;
    using DialogRunner = std::function<int(CDlgIPSet&)>;
    void SetScriptChooser(ScriptChooser chooser) { m_chooseScript = std::move(chooser); }
    void SetDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

    // Controls by id (GBK texts).
    void SetControlText(int id, const std::string& text);
    std::string ControlText(int id) const;
    void SetChecked(int id, bool on);
    bool IsChecked(int id) const;
    void SetMode(int index);

    // Remembers the first selected row and builds the interface menu; the caller owns it.
    QMenu* BuildContextMenu();
    void SelectRow(int row);
    const std::vector<TNetInterface>& Interfaces() const { return m_interfaces; }
    QTableView* NetList() const { return m_pNetList; }
    const CDiagRowsModel& NetModel() const { return *m_pNetModel; }
    int m_nSelected = -1;

private:
    void BuildControls();
    // The link when the operation may go on; "网络断线" when it is down.
    CRMClientWnd* CheckLink();
    bool CheckRights(const char* refusal);
    void SetOutput(const std::string& text);
    void FillNetworkList();
    void SendJson(std::int32_t kind, const std::string& json);

    std::vector<TNetInterface> m_interfaces;
    std::int32_t m_nRequery = 0;
    ScriptChooser m_chooseScript;
    DialogRunner m_runDialog;

    QLineEdit* m_pCode = nullptr;
    QPlainTextEdit* m_pCommand = nullptr;
    QComboBox* m_pMode = nullptr;
    QLineEdit* m_pScriptState = nullptr;
    QCheckBox* m_pBackground = nullptr;
    CDiagRowsModel* m_pNetModel = nullptr;
    QTableView* m_pNetList = nullptr;
    QCheckBox* m_pAlmState = nullptr;
    QLineEdit* m_pParamsState = nullptr;
    QPlainTextEdit* m_pOutput = nullptr;
    std::string m_strOutput;
};

} // namespace qvconsole
