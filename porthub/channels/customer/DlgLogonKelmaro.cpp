/*
 * Leads the customer through the logon: fetch a code, log on for the gateway list, pick a gateway,
 * then fetch a token and log on to the platform. The plug-in calls return their results directly,
 * while the platform result comes back through the session's observer pointer, which this dialog
 * occupies from OnStart until it ends. A timer runs the rest period of the code button and gives
 * the start button back if no answer comes. The combo box holds pointers into m_gateways, so the
 * vector and the box must change together.
 */
#include "porthub/channels/customer/DlgLogonKelmaro.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/LogonFocus.h"
#include "porthub/channels/customer/DlgBoXBoxSelect.h"
#include "porthub/channels/customer/DlgLogonVelsor.h"
#include "porthub/channels/customer/ExStartModule.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/PortHubIni.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <pugixml.hpp>

#include <cstdlib>

namespace qvporthub {

namespace {

QString G(const std::string& gbk) { return qvtext::GbkToQString(gbk); }

} // namespace

CDlgLogonKelmaro::CDlgLogonKelmaro(CRMClientWnd& session, const CExStartModule& plugin,
                                   std::filesystem::path exeDir, QWidget* parent)
    : QDialog(parent), m_session(session), m_plugin(plugin), m_exeDir(std::move(exeDir))
{
    setWindowTitle(G("登录"));
    BuildControls();
    const std::filesystem::path ini = m_exeDir / CPortHubIni::kFileName;
    static_cast<QLineEdit*>(Control(kIdUser))->setText(G(CPortHubIni::kDefaultUser));
    static_cast<QLineEdit*>(Control(kIdPassword))
        ->setText(G(CPortHubIni::ReadKey(ini, "Settings", "CustomerDefaultPassword").value_or(kDefaultPassword)));
    FillCustomerKinds(*static_cast<QComboBox*>(Control(kIdKind)));
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimerTick(); });
    m_timer.start();
    // These three need a gateway list and stay disabled until OnLogon has succeeded.
    for (int id : {kIdGateway, kIdFilter, kIdStart})
        Control(id)->setEnabled(false);
    // The port read here is used in OnStart for servers that come without one.
    if (m_strPluginHost.empty())
        LoadPluginSettings();
    static_cast<QLabel*>(Control(kIdCountdown))->clear();
    qvui::FocusFirstFieldOnShow(*this);
}

CDlgLogonKelmaro::~CDlgLogonKelmaro()
{
    // The session may live longer than the dialog, so it must not keep a pointer to it.
    Withdraw();
}

void CDlgLogonKelmaro::BuildControls()
{
    auto* grid = new QGridLayout(this);
    // Enters the control under its id, both as object name and in m_controls, where Control()
    // finds it.
    auto add = [&](int id, QWidget* w, int row, int col, int span = 1) {
        w->setObjectName(QString::number(id));
        m_controls[id] = w;
        grid->addWidget(w, row, col, 1, span);
        return w;
    };
    auto label = [&](const char* text, int row) { grid->addWidget(new QLabel(G(text), this), row, 0); };
    auto button = [&](int id, const char* text, int row, int col, void (CDlgLogonKelmaro::*slot)()) {
        auto* b = new QPushButton(G(text), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        add(id, b, row, col);
    };
    label("用户:", 0);
    add(kIdUser, new QLineEdit(this), 0, 1);
    label("密码:", 1);
    auto* password = static_cast<QLineEdit*>(add(kIdPassword, new QLineEdit(this), 1, 1));
    password->setEchoMode(QLineEdit::Password);
    label("验证码:", 2);
    add(kIdCode, new QLineEdit(this), 2, 1);
    button(kIdGetCode, "获取验证码", 2, 2, &CDlgLogonKelmaro::OnGetCode);
    add(kIdCountdown, new QLabel(this), 2, 3);
    button(kIdLogon, "登录", 3, 1, &CDlgLogonKelmaro::OnLogon);
    label("网关设备:", 4);
    add(kIdGateway, new QComboBox(this), 4, 1, 2);
    button(kIdFilter, "过滤选择", 4, 3, &CDlgLogonKelmaro::OnFilter);
    label("端口类型:", 5);
    add(kIdKind, new QComboBox(this), 5, 1);
    button(kIdStart, "启动编程控制器", 6, 1, &CDlgLogonKelmaro::OnStart);
    add(kIdLog, new QListWidget(this), 7, 0, 4);
    auto* status = static_cast<QLineEdit*>(add(kIdStatus, new QLineEdit(this), 8, 0, 4));
    status->setReadOnly(true);
}

// Gives null for an id that was not added. The callers use the result unchecked, so an id used
// elsewhere must be added in BuildControls.
QWidget* CDlgLogonKelmaro::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CDlgLogonKelmaro::Text(int id) const
{
    // The cast is unchecked: pass only ids of line edits.
    return qvtext::QStringToGbk(static_cast<QLineEdit*>(Control(id))->text());
}

std::filesystem::path CDlgLogonKelmaro::XmlPath() const
{
    return CExStartModule::PluginPath(m_exeDir, CExStartModule::kKelmaroXml);
}

void CDlgLogonKelmaro::LoadPluginSettings()
{
    pugi::xml_document doc;
    // An unreadable file leaves host and port as they were. In a readable one, pugixml gives an
    // empty text for a missing node or attribute, so the host becomes empty and the port 0.
    if (!doc.load_file(XmlPath().c_str()))
        return;
    const pugi::xml_node root = doc.child("root");
    m_strPluginHost = root.attribute("addr").value();
    m_nPluginPort = std::atoi(root.attribute("port").value());
}

void CDlgLogonKelmaro::AddLogLine(const std::string& text)
{
    if (text.empty())
        return;
    auto* list = static_cast<QListWidget*>(Control(kIdLog));
    // The session redials while this dialog waits: a line that comes again among the last
    // few moves to the end with its count instead of filling the list.
    const std::string shown = m_logRepeats.Count(std::string(), text);
    // A length that differs from the plain text shows that a repeat count was added, so an earlier
    // copy of the line may be in the list.
    if (shown.size() != text.size()) {
        const auto count = static_cast<std::size_t>(list->count());
        // Compares the rows from kLogTextAt on, behind the time. The format below writes 13
        // characters before the text, as in "09:05:07 042 ", so the constant and the format must
        // change together.
        const std::size_t at = CLogRepeats::Find(count, kLogTextAt, text, [&](std::size_t i) {
            return qvtext::QStringToGbk(list->item(static_cast<int>(i))->text());
        });
        // takeItem hands the item over to the caller, who has to delete it.
        if (at < count)
            delete list->takeItem(static_cast<int>(at));
    }
    const qvsys::SYSTEMTIME t = qvsys::GetLocalTime();
    list->addItem(G(qvtext::FormatStdString("%02d:%02d:%02d %03d %s", t.wHour, t.wMinute, t.wSecond,
                                            t.wMilliseconds, shown.c_str())));
    // Going over the limit empties the whole list, including the line just added.
    if (list->count() > kMaxLogLines)
        ClearLog();
}

void CDlgLogonKelmaro::ClearLog()
{
    static_cast<QListWidget*>(Control(kIdLog))->clear();
    // The counts belong to the lines just removed; kept, they would mark the first new line as a
    // repeat.
    m_logRepeats = CLogRepeats();
}

std::vector<std::string> CDlgLogonKelmaro::LogLines() const
{
    std::vector<std::string> out;
    auto* list = static_cast<QListWidget*>(Control(kIdLog));
    for (int i = 0; i < list->count(); ++i)
        out.push_back(qvtext::QStringToGbk(list->item(i)->text()));
    return out;
}

void CDlgLogonKelmaro::OnGetCode()
{
    const std::string user = qvtext::TrimStdString(Text(kIdUser));
    const std::string password = qvtext::TrimStdString(Text(kIdPassword));
    if (user.empty() || password.empty()) {
        qvsys::QvMessageBox("用户名或密码不能为空.", "提示", qvsys::MB_OK, this);
        return;
    }
    ClearLog();
    const CExStartModule::TResult r = m_plugin.GetSMSCode(XmlPath(), user, password);
    AddLogLine(r.m_strLog);
    // Only a code that was really requested starts the rest period; after a failure the button
    // stays usable for another try.
    if (r.m_nResult == 0) {
        PortHubApp().m_nEdition = 2;
        m_nCountdown = kCodeRestSeconds;
        Control(kIdGetCode)->setEnabled(false);
    }
}

void CDlgLogonKelmaro::OnTimerTick()
{
    const std::int64_t now = qvsys::Time64();
    // The timer may tick several times within a second, so the countdown moves only when the
    // clock's second changes.
    if (now != m_tmLastSecond) {
        m_tmLastSecond = now;
        auto* countdown = static_cast<QLabel*>(Control(kIdCountdown));
        if (m_nCountdown > 0) {
            // From 3 the label shows 2, 1 and 0; the next second after that clears it and enables
            // the button again.
            --m_nCountdown;
            countdown->setText(QString::number(m_nCountdown));
        } else {
            Control(kIdGetCode)->setEnabled(true);
            countdown->clear();
        }
    }
    if (!m_gateways.empty()) {
        // This guard counts timer ticks, not seconds. Set to 3 by OnStart, it would enable the
        // start button on the third tick, so an unanswered logon can be tried again.
        --m_nStartGuard;
        if (m_nStartGuard < 1)
            Control(kIdStart)->setEnabled(true);
    }
}

void CDlgLogonKelmaro::OnLogon()
{
    const std::string user = qvtext::TrimStdString(Text(kIdUser));
    const std::string password = qvtext::TrimStdString(Text(kIdPassword));
    const std::string code = qvtext::TrimStdString(Text(kIdCode));
    if (user.empty() || password.empty() || code.empty()) {
        qvsys::QvMessageBox("用户名或密码或验证码不能为空.", "提示", qvsys::MB_OK, this);
        return;
    }
    ClearLog();
    // Kept for OnStart, which asks for the token with the same user and password.
    m_strUser = user;
    m_strPassword = password;
    m_strCode = code;
    const CExStartModule::TResult r = m_plugin.GetParams2(XmlPath(), user, password, code);
    AddLogLine(r.m_strLog);
    if (r.m_nResult != 0)
        return;
    PortHubApp().m_nEdition = 2;
    // The code field stays open because OnStart reads it afresh. With the logon button disabled,
    // the list is not replaced again behind the pointers in the combo box.
    for (int id : {kIdUser, kIdPassword, kIdLogon})
        Control(id)->setEnabled(false);
    for (int id : {kIdGateway, kIdFilter, kIdStart})
        Control(id)->setEnabled(true);
    // Replacing the vector invalidates the pointers held by the combo box, so the box has to be
    // refilled right after it.
    m_gateways = ParseGatewayList(r.m_strReply);
    FillGatewayCombo();
}

void CDlgLogonKelmaro::FillGatewayCombo()
{
    auto* combo = static_cast<QComboBox*>(Control(kIdGateway));
    combo->clear();
    for (const TGatewayEntry& g : m_gateways) {
        combo->addItem(G(g.ComboText()), QVariant::fromValue(static_cast<const void*>(&g)));
        // The test comes after the insertion: with a limit of 3 and ten gateways, four are listed
        // and then the hint. The hint carries no entry pointer, so OnStart treats it as no choice.
        if (combo->count() > kMaxComboGateways) {
            combo->addItem(G("更多设备未显示,请点击过滤选择按钮..."));
            break;
        }
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
}

void CDlgLogonKelmaro::OnFilter()
{
    if (m_gateways.empty())
        return;
    CDlgBoXBoxSelect picker(m_gateways, this);
    if (RunModal(picker) != QDialog::Accepted || !picker.m_pChosen)
        return;
    auto* combo = static_cast<QComboBox*>(Control(kIdGateway));
    combo->clear();
    // m_pChosen points into m_gateways, not into the picker, so it stays valid after the picker is
    // gone. The box now holds this one gateway; the others can be reached by opening the picker
    // again.
    combo->addItem(G(picker.m_pChosen->ComboText()), QVariant::fromValue(static_cast<const void*>(picker.m_pChosen)));
    combo->setCurrentIndex(0);
}

void CDlgLogonKelmaro::OnStart()
{
    const std::string code = qvtext::TrimStdString(Text(kIdCode));
    if (code.empty()) {
        qvsys::QvMessageBox("验证码不能为空.", "提示", qvsys::MB_OK, this);
        return;
    }
    m_strCode = code;
    auto* combo = static_cast<QComboBox*>(Control(kIdGateway));
    const auto* entry = combo->currentIndex() < 0
                            ? nullptr
                            : static_cast<const TGatewayEntry*>(combo->currentData().value<const void*>());
    // Null covers an empty box as well as the hint row, whose missing data converts to a null
    // pointer.
    if (!entry) {
        AddLogLine("请先登录获取设备列表 或 选择有效的网关设备");
        return;
    }
    m_strSn = entry->m_strSn;
    CPortHubState& app = PortHubApp();
    // The old servers and token go before the request, so a failed attempt cannot leave them mixed
    // with new ones.
    app.ClearServerList();
    m_strToken.clear();
    const CExStartModule::TResult r = m_plugin.GetToken2(XmlPath(), m_strUser, m_strPassword, m_strCode, m_strSn);
    if (r.m_nResult != 0) {
        AddLogLine(r.m_strLog);
        return;
    }
    const TTokenReply reply = ParseTokenReply(r.m_strReply, m_nPluginPort);
    for (const TServerAddr& server : reply.m_servers)
        app.AddServer(server);
    m_strToken = reply.m_strToken;
    // Both are needed: a server to connect to and a token to log on with. If either is missing,
    // the session is not touched and the start button stays enabled.
    if (app.ServerList().empty()) {
        AddLogLine("编程服务器列表获取失败!");
    } else if (m_strToken.empty()) {
        AddLogLine("鉴权失败!");
    } else {
        // The observer and the customer data must be in place before Logon, which uses them for
        // this attempt and its result.
        m_session.m_pCustomerObserver = this;
        m_session.SetCustomerLogon(m_strSn, m_strUser, m_strToken);
        m_session.Logon("root", CPortHubIni::kDefaultUser, "");
        // Prevents a second attempt while this one runs. OnPlatformLogonResult or the guard in
        // OnTimerTick enables the button again.
        Control(kIdStart)->setEnabled(false);
        m_nStartGuard = kStartGuardTicks;
    }
}

void CDlgLogonKelmaro::OnPlatformLogonResult(std::int32_t code, const std::string& text)
{
    Control(kIdStart)->setEnabled(true);
    CPortHubState& app = PortHubApp();
    if (code != 0) {
        static_cast<QLineEdit*>(Control(kIdStatus))->setText(G(text));
        AddLogLine(text);
        // A failed logon normally leaves the dialog open for another try. With a nonzero
        // m_nPlatVer in the unattended-start settings it ends with Rejected, on which
        // RunCustomerPlugins returns -1.
        if (app.m_pAutoRun && app.m_pAutoRun->m_nPlatVer != 0)
            done(QDialog::Rejected);
        return;
    }
    m_timer.stop();
    // The port kind is read at success, so a change made while waiting for the answer still
    // counts.
    m_nKind = static_cast<QComboBox*>(Control(kIdKind))->currentData().toInt();
    Withdraw();
    (void)m_plugin.AddLog(XmlPath(), 1, m_strSn, m_strUser);
    // These three values let CustomerExit write the closing log entry with the same gateway and
    // user after the dialog is gone.
    app.m_bCustomerLogged = 1;
    app.m_strCustomerSn = m_strSn;
    app.m_strCustomerUser = m_strUser;
    done(QDialog::Accepted);
}

void CDlgLogonKelmaro::ShowLogLine(const std::string& text)
{
    AddLogLine(text);
    static_cast<QLineEdit*>(Control(kIdStatus))->setText(G(text));
}

void CDlgLogonKelmaro::Withdraw()
{
    // Clears the pointer only if it is still this dialog, so another observer is left alone and
    // repeated calls do no harm.
    if (m_session.m_pCustomerObserver == this)
        m_session.m_pCustomerObserver = nullptr;
}

// QDialog's accept and reject end here as well, so the session is released and the timer stopped
// on those ways out too.
void CDlgLogonKelmaro::done(int result)
{
    Withdraw();
    m_timer.stop();
    QDialog::done(result);
}

void CDlgLogonKelmaro::closeEvent(QCloseEvent* event)
{
    event->accept();
    done(QDialog::Rejected);
}

} // namespace qvporthub
