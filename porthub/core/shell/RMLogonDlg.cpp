/*
 * Collects the server and account data, starts the platform logon and waits for its result as the
 * session's observer. The constructor builds the controls and then fills them, either from the ini
 * file for a user or from the launch data, in which case it starts the logon itself. OnLogon
 * checks the fields and registers the dialog; the session answers through OnPlatformLogonResult,
 * which stores the account and closes the dialog or lets the user try again. The session is held
 * by reference and must outlive the dialog.
 */
#include "porthub/core/shell/RMLogonDlg.h"

#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/PortHubIni.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace qvporthub {

CRMLogonDlg::CRMLogonDlg(CRMClientWnd& session, std::filesystem::path iniFile, QWidget* parent)
    : CLogonDialog(parent), m_session(session), m_iniFile(std::move(iniFile))
{
    BuildControls();
    InitDialog();
}

CRMLogonDlg::~CRMLogonDlg()
{
    // The session lives on, so it must not keep a pointer to this dialog.
    m_timer.stop();
    ClearObservers();
}

void CRMLogonDlg::BuildControls()
{
    setWindowTitle(qvtext::GbkToQString("服务器连接"));

    m_pPlat = new QComboBox(this);
    AddControl(kIdPlat, m_pPlat);
    // Adding the first item in InitDialog already fires this signal, and the handler needs the
    // kIdEnt field. That works because all controls are built before any item is added.
    QObject::connect(m_pPlat, &QComboBox::currentIndexChanged, this, [this] { OnPlatformChanged(); });

    auto* comm = new QGroupBox(qvtext::GbkToQString("通讯参数"), this);
    auto* cg = new QGridLayout(comm);
    cg->addWidget(Label("平台:"), 0, 0);
    cg->addWidget(m_pPlat, 0, 1);
    cg->addWidget(Label("地址:"), 1, 0);
    cg->addWidget(AddEdit(kIdServer, false), 1, 1);
    cg->addWidget(Label("端口:"), 2, 0);
    cg->addWidget(AddEdit(kIdPort, true), 2, 1);
    cg->addWidget(Label("维护协助端口:"), 3, 0);
    cg->addWidget(AddEdit(kIdPnPPort, true), 3, 1);

    auto* info = new QGroupBox(qvtext::GbkToQString("登录信息"), this);
    auto* ig = new QGridLayout(info);
    ig->addWidget(Label("应用:"), 0, 0);
    ig->addWidget(AddEdit(kIdEnt, false), 0, 1);
    ig->addWidget(Label("用户:"), 1, 0);
    ig->addWidget(AddEdit(kIdUser, false), 1, 1);
    ig->addWidget(Label("密码:"), 2, 0);
    QLineEdit* pwd = AddEdit(kIdPassword, false);
    pwd->setEchoMode(QLineEdit::Password);
    ig->addWidget(pwd, 2, 1);

    m_pStatus = new QPlainTextEdit(this);
    m_pStatus->setReadOnly(true);
    // Caps the status box at 64 lines; older ones are dropped from the top.
    m_pStatus->setMaximumBlockCount(64);
    AddControl(kIdStatus, m_pStatus);

    SetLogonButton(AddButton(kIdLogon, "确定"));
    QPushButton* cancel = AddButton(kIdCancel, "取消");
    QObject::connect(m_pLogon, &QPushButton::clicked, this, [this] { OnLogon(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pLogon);
    buttons->addWidget(cancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(comm);
    top->addWidget(info);
    top->addWidget(m_pStatus);
    top->addLayout(buttons);
}

void CRMLogonDlg::InitDialog()
{
    m_pPlat->addItem(QStringLiteral("Halvex.V1"));
    m_pPlat->addItem(QStringLiteral("Halvex.V2"));
    CPortHubState& app = PortHubApp();
    const CAutoRunning* autoRun = app.m_pAutoRun.get();
    // Launch data counts only with platform version 1 or 2, which maps to list index 0 or 1. Any
    // other version leaves the dialog to the user and the ini file.
    m_bUnattended = autoRun && (autoRun->m_nPlatVer == 1 || autoRun->m_nPlatVer == 2);
    if (m_bUnattended) {
        m_pPlat->setCurrentIndex(autoRun->m_nPlatVer - 1);
        SetControlText(kIdServer, autoRun->m_strServer);
        SetControlText(kIdPort, std::to_string(autoRun->m_nPort));
        // The launch data supplies the other fields, but this port comes from the application
        // state.
        SetControlText(kIdPnPPort, std::to_string(app.m_nPnPPort));
        SetControlText(kIdEnt, autoRun->m_strEnt);
        SetControlText(kIdUser, autoRun->m_strUser);
        SetControlText(kIdPassword, autoRun->m_strPassword);
        // Called directly because setCurrentIndex emits nothing when the index stays the same, as
        // with version 1, where index 0 is already selected.
        OnPlatformChanged();
        OnLogon();
    } else {
        // The current platform host is the default address. The password field stays empty, since
        // the file holds none.
        const TPortHubLogonIni ini = CPortHubIni::Load(m_iniFile, app.m_platformServer.m_strHost);
        m_pPlat->setCurrentIndex(ini.m_nPlat);
        SetControlText(kIdServer, ini.m_strIpAddr);
        SetControlText(kIdPort, std::to_string(ini.m_nIpPort));
        SetControlText(kIdPnPPort, std::to_string(ini.m_nIpPortPnP));
        SetControlText(kIdEnt, ini.m_strEnt);
        SetControlText(kIdUser, ini.m_strUser);
        OnPlatformChanged();
    }
    m_timer.start();
}

int CRMLogonDlg::Number(int id) const
{
    // Text without leading digits gives 0, and digits followed by other text give the digits.
    return std::atoi(ControlText(id).c_str());
}

void CRMLogonDlg::OnPlatformChanged()
{
    // Only the first platform needs this field, which matches the check in OnLogon.
    Control(kIdEnt)->setEnabled(m_pPlat->currentIndex() == 0);
}

void CRMLogonDlg::OnLogon()
{
    CPortHubState& app = PortHubApp();
    constexpr std::uint32_t kRefusal = qvsys::MB_OK | qvsys::MB_ICONERROR;
    const std::string host = Trimmed(kIdServer);
    if (!Require(host, "服务器地址不能为空!", kRefusal))
        return;
    // The host, platform generation and ports are stored before the remaining fields are checked,
    // so a refusal further down leaves them set. The next attempt overwrites them.
    app.m_platformServer.m_strHost = host;
    const int gen = m_pPlat->currentIndex() == 1 ? 1 : 0;
    m_session.SetPlatGen(gen);
    app.m_platformServer.m_nPort = Number(kIdPort);
    app.m_nPnPPort = Number(kIdPnPPort);
    const std::string ent = Trimmed(kIdEnt);
    // With the second platform an empty name goes through: index 1 gives gen 1 and the check is
    // skipped.
    if (gen == 0 && !Require(ent, "应用名称不能为空!", kRefusal))
        return;
    const std::string user = Trimmed(kIdUser);
    if (!Require(user, "用户名不能为空!", kRefusal))
        return;
    const std::string password = Trimmed(kIdPassword);

    // Watch before starting, so the first log lines of the attempt show here too.
    m_session.m_pLogonObserver = this;
    m_session.Logon(ent, user, password);
    m_pPlat->setEnabled(false);
    StartLogonWait();
}

void CRMLogonDlg::ClearObservers()
{
    // Another object may have registered as logon observer in the meantime, and its registration
    // is kept. The customer observer is cleared without such a test.
    if (m_session.m_pLogonObserver == this)
        m_session.m_pLogonObserver = nullptr;
    m_session.m_pCustomerObserver = nullptr;
}

void CRMLogonDlg::OnPlatformLogonResult(std::int32_t code, const std::string& text)
{
    // Both registrations end with any result, good or bad; a new attempt registers again in
    // OnLogon.
    m_session.m_pLogonObserver = nullptr;
    m_session.m_pCustomerObserver = nullptr;
    m_pLogon->setEnabled(true);
    if (code != 0) {
        SetControlText(kIdStatus, text);
        // The failure text is never empty: code 5 without a text is kept as "code 5", while the
        // status box shows the text as received.
        m_strFailure = text.empty() ? qvtext::FormatStdString("code %d", code) : text;
        // With nobody there to correct the fields, the dialog closes. The base reject is enough,
        // as the observers are already cleared and the timer is stopped. With a user present, the
        // dialog stays open for another try.
        if (m_bUnattended) {
            m_timer.stop();
            QDialog::reject();
        }
        return;
    }
    m_timer.stop();
    CPortHubState& app = PortHubApp();
    // The names are taken back from the session rather than from the fields, and the same values
    // go to the file below.
    app.m_strEnt = m_session.Ent();
    app.m_strUser = m_session.User();
    // An unattended start leaves the file alone, so launch data does not replace what a user last
    // entered. The result of Save is not used: a file that cannot be written does not stop the
    // logon.
    if (!m_bUnattended) {
        TPortHubLogonIni ini;
        ini.m_nPlat = m_session.PlatGen();
        ini.m_strIpAddr = app.m_platformServer.m_strHost;
        ini.m_nIpPort = app.m_platformServer.m_nPort;
        ini.m_nIpPortPnP = app.m_nPnPPort;
        ini.m_strEnt = app.m_strEnt;
        ini.m_strUser = app.m_strUser;
        CPortHubIni::Save(m_iniFile, ini);
    }
    accept();
}

void CRMLogonDlg::ShowLogLine(const std::string& text)
{
    SetControlText(kIdStatus, text);
}

void CRMLogonDlg::reject()
{
    // Cancelling during a running attempt must detach the dialog first, so that a late result does
    // not reach a closed dialog.
    m_timer.stop();
    ClearObservers();
    QDialog::reject();
}

} // namespace qvporthub
