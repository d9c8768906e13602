/*
 * Runs the logon dialog from its stored defaults to the accepted logon. OnLogon checks the fields,
 * puts the values into the application state and starts the logon with this dialog as the link's
 * waiter. While it waits, the link's log lines appear in the status field. A refusal leaves the
 * dialog open for another try; an acceptance saves the ini, and the history if wanted, and closes
 * it. Ways out of the dialog stop the timer and withdraw the waiter, so the link keeps no pointer
 * to a closed dialog.
 */
#include "console/shell/RMLogonDlg.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "console/platform/ConsoleIni.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {

namespace {

QString LogonG(const std::string& gbk) { return qvtext::GbkToQString(gbk); }

bool SameNoCase(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

} // namespace

CRMLogonDlg::CRMLogonDlg(ILogonLink& link, std::filesystem::path iniFile, QWidget* parent)
    : CLogonDialog(parent), m_link(link), m_iniFile(std::move(iniFile))
{
    // The controls must exist before InitDialog, which fills them by id.
    BuildControls();
    InitDialog();
}

CRMLogonDlg::~CRMLogonDlg()
{
    m_timer.stop();
    // Covers a dialog destroyed without a result or a reject; the link would otherwise call a dead
    // object.
    m_link.CancelWait(this);
}

void CRMLogonDlg::BuildControls()
{
    setWindowTitle(LogonG("登录"));

    // Qt's default tab order follows the order in which the widgets are created, so moving these
    // lines changes how the Tab key walks through the dialog.
    m_pRecent = new QComboBox(this);
    AddControl(kIdRecent, m_pRecent);
    QPushButton* clear = AddButton(kIdClearRecent, "清空");
    QLineEdit* server = AddEdit(kIdServer, false);
    QLineEdit* port = AddEdit(kIdPort, true);
    QLineEdit* port1 = AddEdit(kIdPort1, true);
    QLineEdit* ent = AddEdit(kIdEnt, false);
    QPushButton* regGroup = AddButton(kIdRegisterGroup, "注册EID组");
    QPushButton* help = AddButton(kIdGroupHelp, "何谓\"EID组\"?");
    QLineEdit* user = AddEdit(kIdUser, false);
    QPushButton* regAccount = AddButton(kIdRegisterAccount, "注册账号");
    QLineEdit* password = AddEdit(kIdPassword, false);
    password->setEchoMode(QLineEdit::Password);
    m_pKeepRecent = new QCheckBox(LogonG("保存本次登录信息"), this);
    AddControl(kIdKeepRecent, m_pKeepRecent);
    m_pStatus = AddEdit(kIdStatus, false);
    m_pStatus->setReadOnly(true);
    m_pRegistMode = new QComboBox(this);
    AddControl(kIdRegistMode, m_pRegistMode);
    // This must come before the layout and the connections below, which use m_pLogon.
    SetLogonButton(AddButton(kIdLogon, "登录"));
    QPushButton* cancel = AddButton(kIdCancel, "取消");

    auto* grid = new QGridLayout;
    // The row number advances in the last call of each row. In row 0 the history box spans columns
    // 1 to 3 and the clear button takes column 4, after which row is 1.
    int row = 0;
    grid->addWidget(Label("自动快填:"), row, 0);
    grid->addWidget(m_pRecent, row, 1, 1, 3);
    grid->addWidget(clear, row++, 4);
    grid->addWidget(Label("地址:"), row, 0);
    grid->addWidget(server, row++, 1, 1, 4);
    grid->addWidget(Label("端口:"), row, 0);
    grid->addWidget(port, row, 1);
    grid->addWidget(Label("PRC端口:"), row, 2);
    grid->addWidget(port1, row++, 3);
    grid->addWidget(Label("EID组:"), row, 0);
    grid->addWidget(ent, row, 1, 1, 2);
    grid->addWidget(regGroup, row, 3);
    grid->addWidget(help, row++, 4);
    grid->addWidget(Label("账号:"), row, 0);
    grid->addWidget(user, row, 1, 1, 2);
    grid->addWidget(regAccount, row++, 3);
    grid->addWidget(Label("密码:"), row, 0);
    grid->addWidget(password, row++, 1, 1, 2);
    grid->addWidget(m_pKeepRecent, row++, 1, 1, 4);
    grid->addWidget(m_pRegistMode, row++, 0, 1, 5);
    grid->addWidget(Label("关注设备后, 数据将实时分发到本客户端."), row++, 0, 1, 5);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pLogon);
    buttons->addWidget(cancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(m_pStatus);
    top->addLayout(buttons);

    // The activated signal comes only from a choice by the user. FillRecent's setCurrentIndex(0)
    // therefore does not run OnRecentSelected.
    QObject::connect(m_pRecent, &QComboBox::activated, this,
                     [this](int index) { OnRecentSelected(index); });
    QObject::connect(clear, &QPushButton::clicked, this, [this] { OnClearRecent(); });
    QObject::connect(regGroup, &QPushButton::clicked, this, [this] { OnRegisterGroup(); });
    QObject::connect(regAccount, &QPushButton::clicked, this, [this] { OnRegisterAccount(); });
    QObject::connect(help, &QPushButton::clicked, this, [this] { OnGroupHelp(); });
    QObject::connect(m_pLogon, &QPushButton::clicked, this, [this] { OnLogon(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CRMLogonDlg::InitDialog()
{
    // The application's server is handed over along with the ini path, and all fields set below
    // come from the one result.
    const TLogonIni ini = CConsoleIni::LoadLogon(m_iniFile, App().m_strServer);
    SetControlText(kIdServer, ini.m_strIpAddr);
    // The numbering is crossed: IpPort1 belongs to the PRC field and IpPort2 to the port that is
    // connected to. OnLogonAccepted writes them back the same way round.
    SetControlText(kIdPort1, qvtext::FormatStdString("%d", ini.m_nIpPort1));
    SetControlText(kIdPort, qvtext::FormatStdString("%d", ini.m_nIpPort2));
    SetControlText(kIdEnt, ini.m_strEnt);
    SetControlText(kIdUser, ini.m_strUser);
    m_pKeepRecent->setChecked(ini.m_nRecent != 0);
    FillRecent();

    // The item's position is the follow mode that is saved and passed to the link, so these three
    // must keep their order.
    m_pRegistMode->addItem(LogonG("登录后自动关注所有设备"));
    m_pRegistMode->addItem(LogonG("打开设备时开始关注(服务器v1.8.1支持)"));
    m_pRegistMode->addItem(LogonG("不关注任何设备"));
    const int mode = ini.m_nRegistMode;
    // A mode outside the list falls back to 1, following a device when it is opened. A stored 2
    // stays 2, while 5 or -1 becomes 1.
    m_pRegistMode->setCurrentIndex(mode >= 0 && mode <= 2 ? mode : 1);

    // The timer runs from the opening of the dialog, not from the first logon, until the dialog is
    // accepted, rejected or destroyed.
    m_timer.start();
}

void CRMLogonDlg::FillRecent()
{
    m_pRecent->clear();
    // The prompt takes row 0 and carries no item data, so history entry 0 is in row 1. Without
    // preferences the prompt is the only row.
    m_pRecent->addItem(LogonG("选择使用过的登录信息..."));
    if (const TUserPrefs* prefs = App().m_pUserPrefs.get()) {
        // Item data: the entry's index in the history (looked up again when chosen).
        int index = 0;
        for (const auto& r : prefs->m_lstRecent) {
            m_pRecent->addItem(LogonG(qvtext::FormatStdStringAny("地址:%s:%d 账号:%s.%s",
                                                            r->m_strServer.c_str(), r->m_nPort,
                                                            r->m_strEid.c_str(),
                                                            r->m_strAccount.c_str())),
                               index++);
        }
    }
    m_pRecent->setCurrentIndex(0);
}

void CRMLogonDlg::OnRecentSelected(int index)
{
    // Row 0 is the prompt and fills nothing.
    const TUserPrefs* prefs = App().m_pUserPrefs.get();
    if (!prefs || index <= 0 || index >= m_pRecent->count())
        return;
    bool ok = false;
    // The stored index is checked against the history as it is now, since the list may have
    // changed after the box was filled. Row 3, for example, carries 2 and needs at least three
    // entries.
    const int at = m_pRecent->itemData(index).toInt(&ok);
    if (!ok || at < 0 || static_cast<std::size_t>(at) >= prefs->m_lstRecent.size())
        return;
    const TLogonRecent& r = *prefs->m_lstRecent[static_cast<std::size_t>(at)];
    // An entry fills five fields. The PRC port, the follow mode and the check box keep what they
    // show.
    SetControlText(kIdServer, r.m_strServer);
    SetControlText(kIdPort, qvtext::FormatStdString("%d", r.m_nPort));
    SetControlText(kIdEnt, r.m_strEid);
    SetControlText(kIdUser, r.m_strAccount);
    SetControlText(kIdPassword, r.m_strPassword);
}

void CRMLogonDlg::OnClearRecent()
{
    if (TUserPrefs* prefs = App().m_pUserPrefs.get()) {
        prefs->ClearHistory();
        // Saving right after the clearing makes the empty history permanent; otherwise the old
        // entries could return at the next start.
        prefs->SaveRecent(std::string());
    }
    FillRecent();
}

void CRMLogonDlg::OnLogon()
{
    CVQAppState& app = App();
    // The checks run from top to bottom and the first empty field ends the attempt, before the
    // link is touched.
    app.m_strServer = Trimmed(kIdServer);
    if (!Require(app.m_strServer, "服务器地址不能为空!", qvsys::MB_OK))
        return;
    app.m_nServerPort1 = Number(kIdPort1);
    app.m_nServerPort = Number(kIdPort);
    const std::string ent = Trimmed(kIdEnt);
    if (!Require(ent, "应用名称不能为空!", qvsys::MB_OK))
        return;
    const std::string user = Trimmed(kIdUser);
    if (!Require(user, "用户名不能为空!", qvsys::MB_OK))
        return;
    const std::string password = Trimmed(kIdPassword);

    // OnLogonAccepted reads these values back, so they must be stored before the logon starts.
    app.m_strEnt = ent;
    app.m_strUser = user;
    app.m_strPassword = password;
    app.m_nRegistMode = m_pRegistMode->currentIndex();

    TLogonStart logon;
    logon.m_strHost = app.m_strServer;
    logon.m_nPort = app.m_nServerPort;
    logon.m_strEnt = ent;
    logon.m_strUser = user;
    logon.m_strPassword = password;
    logon.m_nRegistMode = app.m_nRegistMode;
    // From here on the link may call OnLinkLogText and OnLogonResult on this dialog.
    m_link.StartLogon(logon, this);
    StartLogonWait();
}

void CRMLogonDlg::OnLogonResult(std::int32_t code, const std::string& text)
{
    // CRMClientLogonLink has already emptied its slot when it delivers a result, so this changes
    // nothing there; it covers a link that keeps its waiter.
    m_link.CancelWait(this);
    m_pLogon->setEnabled(true);
    m_nCountdown = 0;
    // Zero means accepted. With another code the platform's text goes to the status field, and the
    // logon button is enabled again for a retry.
    if (code != 0) {
        SetControlText(kIdStatus, text);
        return;
    }
    OnLogonAccepted();
}

void CRMLogonDlg::OnLogonAccepted()
{
    // Server, ports and account come from the application state as OnLogon left them, not from the
    // fields, so what is saved is what was logged on with, even if a field was edited meanwhile.
    m_timer.stop();
    CVQAppState& app = App();
    TLogonIni ini;
    ini.m_strIpAddr = app.m_strServer;
    ini.m_nIpPort1 = app.m_nServerPort1;
    ini.m_nIpPort2 = app.m_nServerPort;
    ini.m_strEnt = app.m_strEnt;
    ini.m_strUser = app.m_strUser;
    ini.m_nRecent = m_pKeepRecent->isChecked() ? 1 : 0;
    ini.m_nRegistMode = m_pRegistMode->currentIndex();
    // The logon stands even when the ini cannot be written; the next start shows defaults.
    CConsoleIni::SaveLogon(m_iniFile, ini);

    TUserPrefs* prefs = app.m_pUserPrefs.get();
    if (m_pKeepRecent->isChecked() && prefs) {
        const TLocalAdapter* adapter = app.FindLocalAdapter();
        // Without a local adapter the comparison below runs against an empty text.
        const std::string mac = adapter ? adapter->m_strMac : std::string();
        prefs->AddRecent(app.m_strServer, app.m_nServerPort, app.m_strEnt, app.m_strUser,
                         app.m_strPassword);
        // A history stored under another adapter's MAC has to be written again even if its entries
        // are the same. Case is ignored, so 0A-1B and 0a-1b count as equal.
        if (!SameNoCase(prefs->m_strMacId, mac))
            prefs->m_bHistoryChanged = 1;
        if (prefs->m_bHistoryChanged)
            prefs->SaveRecent(mac);
    }
    // Comes last, because it ends the modal loop and the caller goes on with the saved state.
    accept();
}

void CRMLogonDlg::OnLinkLogText(const std::string& text)
{
    // Each line replaces the one before, so the field shows just the latest step.
    SetControlText(kIdStatus, text);
}

void CRMLogonDlg::reject()
{
    // Escape and the window's close button also end up here, as QDialog routes both through
    // reject().
    m_timer.stop();
    m_link.CancelWait(this);
    QDialog::reject();
}

void CRMLogonDlg::OnRegisterGroup()
{
    // Registering needs a server but no group, user or password, as those may not exist yet. The
    // address is passed on directly and the application state stays as it is.
    const std::string server = Trimmed(kIdServer);
    if (!Require(server, "服务器地址不能为空!", qvsys::MB_OK))
        return;
    if (m_admin.registerGroup)
        m_admin.registerGroup(server, Number(kIdPort), this);
}

void CRMLogonDlg::OnRegisterAccount()
{
    const std::string server = Trimmed(kIdServer);
    if (!Require(server, "服务器地址不能为空!", qvsys::MB_OK))
        return;
    if (m_admin.registerAccount)
        m_admin.registerAccount(server, Number(kIdPort), this);
}

void CRMLogonDlg::OnGroupHelp()
{
    if (m_admin.groupHelp)
        m_admin.groupHelp(this);
}

int CRMLogonDlg::Number(int id) const
{
    bool ok = false;
    // The whole text must be a number: 8000 gives 8000, while 80a or an empty field gives 0.
    const int v = qvtext::GbkToQString(Trimmed(id)).toInt(&ok);
    return ok ? v : 0;
}

} // namespace qvconsole
