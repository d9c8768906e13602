/*
 * Logs on to the platform from a form, driven by timers and socket events. OnLogon checks the
 * fields, stores them in the application's settings, builds the sealed block and starts
 * connecting. A 500 ms tick then sends the request once the socket is connected, and OnFrames
 * reads the answer. Success saves the settings and accepts the dialog, while a refusal or a
 * time-out arms kTimerAuto, which calls OnLogon again until the attempt limit is reached.
 */
#include "fieldgate/shell/LogonDlg.h"

#include "fieldgate/shell/FGEApp.h"
#include "fieldgate/shell/LogonSocket.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/LogonFocus.h"
#include "common/wire/BinArchive.h"
#include "common/wire/LogonRequest.h"
#include "common/wire/RPFrame.h"
#include "common/wire/SealedJsonBlock.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace qvfieldgate {

namespace {
// Strings outside the widgets are GBK, so text is converted here on its way in and by G on its way
// out.
QString Q(const std::string& gbk) { return qvtext::GbkToQString(gbk); }
std::string G(const QLineEdit* e) { return qvtext::TrimStdString(qvtext::QStringToGbk(e->text())); }
// Text without leading digits gives 0, and digits end at the first other character: "80x" reads as
// 80.
int Int(const QLineEdit* e) { return static_cast<int>(std::strtol(G(e).c_str(), nullptr, 10)); }
// The command number depends on the platform choice; the same number marks the request and picks
// out its answer.
constexpr std::uint16_t kLogonV1 = 12;
constexpr std::uint16_t kLogonV2 = 10;
} // namespace

CLogonDlg::CLogonDlg(CFGEApp& app, QWidget* parent) : QDialog(parent), m_app(app)
{
    setWindowTitle(Q("登录远程维护平台"));
    plat = new QComboBox(this);
    plat->addItem(QStringLiteral("Halvex.V1"));
    plat->addItem(QStringLiteral("Halvex.V2"));
    ipAddr = new QLineEdit(this);
    ipPortRM = new QLineEdit(this);
    ipAddrRx = new QLineEdit(this);
    ipAddrRx->setPlaceholderText(Q("如不填将使用认证地址"));
    ipPortRx = new QLineEdit(this);
    ent = new QLineEdit(this);
    user = new QLineEdit(this);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    searchPort = new QLineEdit(this);
    searchPort->setToolTip(Q("(自动搜索本地网络内的Corvlet设备使用的UDP端口)"));
    listenPort = new QLineEdit(this);
    listenPort->setToolTip(Q("(本地桥接服务端口)"));
    logonButton = new QPushButton(Q("登录"), this);
    auto* cancel = new QPushButton(Q("取消"), this);
    logonButton->setDefault(true);
    list = new QListWidget(this);

    auto* form = new QFormLayout;
    form->addRow(Q("平台类型:"), plat);
    form->addRow(Q("平台地址:"), ipAddr);
    form->addRow(Q("认证端口:"), ipPortRM);
    form->addRow(Q("平台设备接入地址:"), ipAddrRx);
    form->addRow(Q("平台设备接入端口:"), ipPortRx);
    form->addRow(Q("应用名称:"), ent);
    form->addRow(Q("登录帐号:"), user);
    form->addRow(Q("密码:"), password);
    form->addRow(Q("搜索端口:"), searchPort);
    form->addRow(Q("桥接端口:"), listenPort);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(logonButton);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(list);
    layout->addLayout(buttons);
    connect(logonButton, &QPushButton::clicked, this, [this] { OnLogon(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(plat, &QComboBox::currentIndexChanged, this, [this](int) { ApplyGenerationRule(); });

    // Must run before the fields are filled, since they show what it loads.
    m_app.LoadIni();
    const TFieldGateSettings& s = m_app.settings;
    plat->setCurrentIndex(s.plat == 1 ? 1 : 0);
    ipAddr->setText(Q(s.ipAddr));
    ipPortRM->setText(QString::number(s.ipPortRM));
    ipAddrRx->setText(Q(s.ipAddrRx));
    ipPortRx->setText(QString::number(s.ipPortRx));
    ent->setText(Q(s.ent));
    user->setText(Q(s.user));
    searchPort->setText(QString::number(s.localSearchPort));
    listenPort->setText(QString::number(s.localListenPort));
    // Autostart values replace those from the ini and are locked against editing. The first logon
    // goes through kTimerAuto, so it counts as one of the automatic attempts.
    if (m_app.autostart.autohub > 0) {
        ent->setText(Q(m_app.autostart.ent));
        user->setText(Q(m_app.autostart.user));
        password->setText(Q(m_app.autostart.psw));
        ent->setEnabled(false);
        user->setEnabled(false);
        password->setEnabled(false);
        SetTimer(kTimerAuto, 100);
    }
    // Called explicitly because setCurrentIndex emits no signal when the index is unchanged, as
    // when plat is 0.
    ApplyGenerationRule();
    qvui::FocusFirstFieldOnShow(*this);
    // Created last, so its events find the widgets in place.
    m_socket = std::make_unique<CLogonSocket>(TargetId(), [this](CLogonSocket::Event e, int err) {
        OnSocketEvent(static_cast<int>(e), err);
    });
}

CLogonDlg::~CLogonDlg()
{
    // Timers and socket both call back into this dialog, so they end before its members go.
    KillAllTimers();
    m_socket.reset();
}

void CLogonDlg::ApplyGenerationRule()
{
    // The application name can be edited only for the first platform type and without autostart. A
    // disabled field keeps its text, and OnLogon still reads it.
    ent->setEnabled(plat->currentIndex() == 0 && m_app.autostart.autohub <= 0);
}

void CLogonDlg::AddLine(const std::string& gbk)
{
    // The whole list is emptied, not just its oldest line. The test comes before the add, so the
    // list can reach kMaxLines + 1 entries.
    if (list->count() > kMaxLines)
        list->clear();
    list->addItem(Q(gbk));
}

std::vector<std::string> CLogonDlg::Lines() const
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(qvtext::QStringToGbk(list->item(i)->text()));
    return out;
}

void CLogonDlg::OnLogon()
{
    // Values go into the settings as they are checked, so an empty application name returns with
    // the new address and ports already in memory. The ini file changes only after a successful
    // logon.
    TFieldGateSettings& s = m_app.settings;
    const std::string host = G(ipAddr);
    if (host.empty()) {
        qvsys::QvMessageBox("服务器地址不能为空!", "错误参数", qvsys::MB_OK, this);
        return;
    }
    s.ipAddr = host;
    s.plat = plat->currentIndex() == 1 ? 1 : 0;
    s.ipAddrRx = G(ipAddrRx);
    // The fallback is stored, so the ini will hold the address actually used and not an empty one.
    if (s.ipAddrRx.empty())
        s.ipAddrRx = s.ipAddr;
    s.ipPortRx = Int(ipPortRx);
    s.ipPortRM = Int(ipPortRM);
    s.localListenPort = Int(listenPort);
    s.localSearchPort = Int(searchPort);
    s.ent = G(ent);
    if (s.ent.empty()) {
        qvsys::QvMessageBox("应用名称不能为空!", "错误参数", qvsys::MB_OK, this);
        return;
    }
    s.user = G(user);
    if (s.user.empty()) {
        qvsys::QvMessageBox("登录账号不能为空!", "错误参数", qvsys::MB_OK, this);
        return;
    }
    m_password = G(password);
    BuildBlock();

    // A retry after a time-out can find the previous connection still open; it is closed before a
    // new one starts.
    if (m_socket->IsConnected())
        m_socket->Close();
    list->clear();
    m_socket->SetGeneration(s.plat);
    const int err = m_socket->Connect(s.ipAddr, s.ipPortRM, qvsys::Time64(), true);
    if (err != 0)
        AddLine(qvtext::FormatStdString("尝试连接到设备 %s:%d ,Err=%d", s.ipAddr.c_str(), s.ipPortRM, err));
    else
        AddLine(qvtext::FormatStdString("尝试连接到设备 %s:%d", s.ipAddr.c_str(), s.ipPortRM));
    logonButton->setEnabled(false);
    // The tick starts even if Connect returned an error, so the countdown still leads to a timed
    // retry. It lasts kCountdown ticks of half a second: 20 would mean 10 seconds.
    SetTimer(kTimerTick, 500);
    m_countdown = kCountdown;
    // Zero means nothing has been sent yet, so the first connected tick sends without waiting.
    m_lastRequest = 0;
}

// Fills m_json and m_block from the current settings and password. If sealing fails the block is
// left empty, which SendRequest takes as nothing to send.
bool CLogonDlg::BuildBlock()
{
    qvwire::LogonFields f;
    f.clientKind = qvwire::LogonRequest::kClientKindFieldGate;
    f.application = m_app.settings.ent;
    f.account = m_app.settings.user;
    f.password = m_password;
    f.versionWord = qvwire::LogonRequest::kClientVersionWord;
    f.os = qvwire::LogonRequest::CurrentOsInfo();
    m_json = qvwire::LogonRequest::BuildJson(f);
    auto sealed = qvwire::SealedJsonBlock::Seal(m_json, m_app.settings.logonKey);
    m_block = sealed ? *sealed : std::vector<std::uint8_t>{};
    return sealed.has_value();
}

void CLogonDlg::OnSocketEvent(int event, int errorCode)
{
    switch (static_cast<CLogonSocket::Event>(event)) {
    // Nothing to do here: received frames are handled when WM_RP_FRAME reaches OnMessage.
    case CLogonSocket::Event::Read:
        break;
    case CLogonSocket::Event::Write:
        // Clears the resend wait, so the next tick may send at once.
        m_lastRequest = 0;
        AddLine(qvtext::FormatStdString("网络通讯准备就绪 ErrCode=%d", errorCode));
        break;
    case CLogonSocket::Event::Connect:
        if (errorCode == 0) {
            AddLine("网络连接成功!");
        } else {
            EndAttempt();
            AddLine("网络连接断开!");
        }
        break;
    case CLogonSocket::Event::Close:
        EndAttempt();
        AddLine(qvtext::FormatStdString("设备关闭网络连接 ErrCode=%d", errorCode));
        break;
    }
}

// Ends a failed or closed connection and gives the button back to the user. It arms no retry,
// unlike a refusal or a time-out.
void CLogonDlg::EndAttempt()
{
    KillTimer(kTimerTick);
    logonButton->setEnabled(true);
    m_socket->Close();
    m_socket->ResetLastConnect();
}

void CLogonDlg::OnTimer(std::uint32_t timerId)
{
    if (timerId == kTimerTick) {
        if (--m_countdown <= 0) {
            KillTimer(kTimerTick);
            logonButton->setEnabled(true);
            // Time ran out without a successful logon. The connection is left as it is, and
            // OnLogon closes it on the retry.
            SetTimer(kTimerAuto, kRetryMs);
            return;
        }
        if (m_socket->IsConnected() && !m_loggedOn)
            SendRequest();
    } else if (timerId == kTimerAuto) {
        // Killed first, which makes it fire once per arming.
        KillTimer(kTimerAuto);
        // With a limit of 3, the first three firings call OnLogon and the fourth only reports the
        // limit. Pressing the button doesn't count as an attempt.
        if (++m_autoAttempts > kMaxAutoAttempts) {
            AddLine("错误重试次数达到最大限制!");
            return;
        }
        OnLogon();
    }
}

void CLogonDlg::SendRequest()
{
    const std::int64_t now = qvsys::Time64();
    // Ticks come every half second, so this holds repeats back until kResendSeconds have passed
    // since the last try.
    if (m_lastRequest != 0 && qvsys::SecondsSince(m_lastRequest, now) < kResendSeconds)
        return;
    // Set before the send, so a failed try waits just as long as a successful one.
    m_lastRequest = now;
    if (m_json.empty())
        BuildBlock();
    if (m_block.empty())
        return;
    // The sealed block is reused for a resend, but the body is written afresh with the current
    // time.
    const auto body = qvwire::LogonRequest::WriteBody(m_block, now);
    const std::uint16_t command = m_app.settings.plat == 0 ? kLogonV1 : kLogonV2;
    if (m_socket->Send(command, body.data(), static_cast<int>(body.size())) >= 0)
        AddLine("请求登录");
}

void CLogonDlg::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code == qvwire::WM_RP_FRAME)
        OnFrames();
}

void CLogonDlg::OnFrames()
{
    const std::uint16_t command = m_app.settings.plat == 0 ? kLogonV1 : kLogonV2;
    auto& assembler = m_socket->Assembler();
    // One message may stand for several frames, so the loop takes them until none is left. Each
    // frame is owned here and freed at the end of its turn.
    while (auto frame = std::unique_ptr<qvwire::CRPFrame>(static_cast<qvwire::CRPFrame*>(assembler.TakeFrame()))) {
        // Skips frames for other commands, empty bodies and anything after success.
        if (m_loggedOn || frame->Header().command != command || frame->Body().empty())
            continue;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, frame->Body().data(), static_cast<int>(frame->Body().size()));
        std::int32_t result = 0;
        std::string reason;
        // The order is fixed by the body: a 32-bit result, 0 for success, then the reason text.
        ar.ReadInt32(result);
        ar.ReadString(reason);
        if (result != 0) {
            AddLine(qvtext::FormatStdString("登录失败! 原因:%s[%d]", reason.c_str(), result));
            KillTimer(kTimerTick);
            logonButton->setEnabled(true);
            m_socket->Close();
            m_socket->ResetLastConnect();
            // An empty m_json makes the next SendRequest build the block anew, unless OnLogon has
            // already done so.
            m_json.clear();
            SetTimer(kTimerAuto, kRetryMs);
            continue;
        }
        m_loggedOn = true;
        AddLine("登录成功!");
        // Saved only now, so the ini keeps the settings of the last successful logon.
        m_app.SaveIni();
        // A retry timer still pending would otherwise start another logon after this one
        // succeeded.
        KillAllTimers();
        accept();
        return;
    }
}

} // namespace qvfieldgate
