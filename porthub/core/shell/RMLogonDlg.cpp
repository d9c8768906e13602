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
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace qvporthub {

namespace {

constexpr const char* kBadParamCaption = "错误参数";

QString G(const std::string& gbk) { return qvtext::GbkToQString(gbk); }

} // namespace

CRMLogonDlg::CRMLogonDlg(CRMClientWnd& session, std::filesystem::path iniFile, QWidget* parent)
    : QDialog(parent), m_session(session), m_iniFile(std::move(iniFile))
{
    BuildControls();
    m_timer.setInterval(kTimerMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimerTick(); });
    InitDialog();
}

CRMLogonDlg::~CRMLogonDlg()
{
    m_timer.stop();
    ClearObservers();
}

void CRMLogonDlg::BuildControls()
{
    setWindowTitle(G("服务器连接"));
    setModal(true);
    auto edit = [this](int id, bool number) {
        auto* e = new QLineEdit(this);
        if (number)
            e->setValidator(new QIntValidator(0, 65535, e));
        m_controls[id] = e;
        return e;
    };
    auto label = [this](const char* text) { return new QLabel(G(text), this); };

    m_pPlat = new QComboBox(this);
    m_controls[kIdPlat] = m_pPlat;
    QObject::connect(m_pPlat, &QComboBox::currentIndexChanged, this, [this] { OnPlatformChanged(); });

    auto* comm = new QGroupBox(G("通讯参数"), this);
    auto* cg = new QGridLayout(comm);
    cg->addWidget(label("平台:"), 0, 0);
    cg->addWidget(m_pPlat, 0, 1);
    cg->addWidget(label("地址:"), 1, 0);
    cg->addWidget(edit(kIdServer, false), 1, 1);
    cg->addWidget(label("端口:"), 2, 0);
    cg->addWidget(edit(kIdPort, true), 2, 1);
    cg->addWidget(label("维护协助端口:"), 3, 0);
    cg->addWidget(edit(kIdPnPPort, true), 3, 1);

    auto* info = new QGroupBox(G("登录信息"), this);
    auto* ig = new QGridLayout(info);
    ig->addWidget(label("应用:"), 0, 0);
    ig->addWidget(edit(kIdEnt, false), 0, 1);
    ig->addWidget(label("用户:"), 1, 0);
    ig->addWidget(edit(kIdUser, false), 1, 1);
    ig->addWidget(label("密码:"), 2, 0);
    QLineEdit* pwd = edit(kIdPassword, false);
    pwd->setEchoMode(QLineEdit::Password);
    ig->addWidget(pwd, 2, 1);

    m_pStatus = new QPlainTextEdit(this);
    m_pStatus->setReadOnly(true);
    m_pStatus->setMaximumBlockCount(64);
    m_controls[kIdStatus] = m_pStatus;

    m_pLogon = new QPushButton(G("确定"), this);
    m_pLogon->setAutoDefault(false);
    m_controls[kIdLogon] = m_pLogon;
    auto* cancel = new QPushButton(G("取消"), this);
    cancel->setAutoDefault(false);
    m_controls[kIdCancel] = cancel;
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
    m_bUnattended = autoRun && (autoRun->m_nPlatVer == 1 || autoRun->m_nPlatVer == 2);
    if (m_bUnattended) {
        m_pPlat->setCurrentIndex(autoRun->m_nPlatVer - 1);
        SetControlText(kIdServer, autoRun->m_strServer);
        SetControlText(kIdPort, std::to_string(autoRun->m_nPort));
        SetControlText(kIdPnPPort, std::to_string(app.m_nPnPPort));
        SetControlText(kIdEnt, autoRun->m_strEnt);
        SetControlText(kIdUser, autoRun->m_strUser);
        SetControlText(kIdPassword, autoRun->m_strPassword);
        OnPlatformChanged();
        OnLogon();
    } else {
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

QWidget* CRMLogonDlg::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CRMLogonDlg::ControlText(int id) const
{
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return qvtext::QStringToGbk(e->text());
    if (auto* c = qobject_cast<QComboBox*>(w))
        return qvtext::QStringToGbk(c->currentText());
    if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        return qvtext::QStringToGbk(t->toPlainText());
    if (auto* b = qobject_cast<QPushButton*>(w))
        return qvtext::QStringToGbk(b->text());
    return {};
}

void CRMLogonDlg::SetControlText(int id, const std::string& gbk)
{
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(G(gbk));
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        t->setPlainText(G(gbk));
}

std::string CRMLogonDlg::Trimmed(int id) const
{
    return qvtext::TrimStdString(ControlText(id));
}

int CRMLogonDlg::Number(int id) const
{
    return std::atoi(ControlText(id).c_str());
}

void CRMLogonDlg::OnPlatformChanged()
{
    Control(kIdEnt)->setEnabled(m_pPlat->currentIndex() == 0);
}

void CRMLogonDlg::OnLogon()
{
    CPortHubState& app = PortHubApp();
    const std::string host = Trimmed(kIdServer);
    if (host.empty()) {
        qvsys::QvMessageBox("服务器地址不能为空!", kBadParamCaption, qvsys::MB_OK | qvsys::MB_ICONERROR, this);
        return;
    }
    app.m_platformServer.m_strHost = host;
    const int gen = m_pPlat->currentIndex() == 1 ? 1 : 0;
    m_session.SetPlatGen(gen);
    app.m_platformServer.m_nPort = Number(kIdPort);
    app.m_nPnPPort = Number(kIdPnPPort);
    const std::string ent = Trimmed(kIdEnt);
    if (gen == 0 && ent.empty()) {
        qvsys::QvMessageBox("应用名称不能为空!", kBadParamCaption, qvsys::MB_OK | qvsys::MB_ICONERROR, this);
        return;
    }
    const std::string user = Trimmed(kIdUser);
    if (user.empty()) {
        qvsys::QvMessageBox("用户名不能为空!", kBadParamCaption, qvsys::MB_OK | qvsys::MB_ICONERROR, this);
        return;
    }
    const std::string password = Trimmed(kIdPassword);

    m_nCountdown = kLogonWaitTicks;
    // Watch before starting, so the first log lines of the attempt show here too.
    m_session.m_pLogonObserver = this;
    m_session.Logon(ent, user, password);
    m_pPlat->setEnabled(false);
    m_pLogon->setEnabled(false);
}

void CRMLogonDlg::OnTimerTick()
{
    if (--m_nCountdown <= 0)
        m_pLogon->setEnabled(true);
}

void CRMLogonDlg::ClearObservers()
{
    if (m_session.m_pLogonObserver == this)
        m_session.m_pLogonObserver = nullptr;
    m_session.m_pCustomerObserver = nullptr;
}

void CRMLogonDlg::OnPlatformLogonResult(std::int32_t code, const std::string& text)
{
    m_session.m_pLogonObserver = nullptr;
    m_session.m_pCustomerObserver = nullptr;
    m_pLogon->setEnabled(true);
    if (code != 0) {
        SetControlText(kIdStatus, text);
        if (m_bUnattended) {
            m_timer.stop();
            QDialog::reject();
        }
        return;
    }
    m_timer.stop();
    CPortHubState& app = PortHubApp();
    app.m_strEnt = m_session.Ent();
    app.m_strUser = m_session.User();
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
    m_timer.stop();
    ClearObservers();
    QDialog::reject();
}

} // namespace qvporthub
