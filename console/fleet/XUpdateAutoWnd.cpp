/*
 * Shows one gateway's automatic upgrade task and lets the operator allow or forbid it. The gateway
 * object owns the window through m_pAutoUpgWnd, and OpenFor creates it once and reuses it, which
 * is why closing only hides it. A one-second timer requests fresh data while the window is visible
 * and the link is connected. OnAutoUpgradeReply stores the answer in the gateway object first, and
 * FillFields then draws the fields mainly from there.
 */
#include "console/fleet/XUpdateAutoWnd.h"

#include "common/sys/Clock.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/VersionText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "console/fleet/AutoUpgradeReplies.h"
#include "console/fleet/FleetHost.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace qvconsole {

using qvtext::GbkToQString;

namespace {

// Used both to send a request and to recognise its reply in OnAutoUpgradeReply.
constexpr std::int32_t kKindGet = 6300;
constexpr std::int32_t kKindSet = 6301;
// Control ids in row order. The labels in the constructor and the texts in FillFields use the same
// index, so a new row has to be added in all three.
constexpr int kFieldIds[8] = {1034, 1035, 1036, 1024, 1025, 1026, 1027, 1028};

std::string TimeText(std::int64_t seconds)
{
    return qvtext::TimeToText(static_cast<std::int32_t>(seconds));
}

} // namespace

// States above 1 mean finished, 1 running and 0 stopped; a negative one such as -1 falls through
// to the error text.
std::string AutoUpgradeDeviceStateText(const CXBox& box)
{
    if (box.m_nAutoUpgState > 1)
        return "固件更新完成!";
    if (box.m_nAutoUpgState == 1)
        return qvtext::FormatStdStringAny("任务进行中.. 文件:%s 进度:%.2f%%", box.m_strAutoUpgFile.c_str(),
                                          AutoUpgradeProgress(box));
    return box.m_nAutoUpgState == 0 ? "任务停止." : "任务出错,中断停止.";
}

CXUpdateAutoWnd::CXUpdateAutoWnd(QWidget* parent, CXBox* box) : QDialog(parent), m_pBox(box)
{
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GbkToQString("设备固件自动升级"));
    auto* refresh = new QPushButton(GbkToQString("刷新"), this);
    m_pParam = new QCheckBox(GbkToQString("参数设定"), this);
    m_pAllow = new QPushButton(GbkToQString("设置自动更新"), this);
    m_pForbid = new QPushButton(GbkToQString("取消自动更新"), this);
    const char* labels[8] = {"平台固件版本:", "网关固件版本:", "当前配置状态:", "状态:", "信息:", "错误:", "最后推送时间:", "最后响应时间:"};
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 8; ++i) {
        m_fields[i] = new QLineEdit(this);
        m_fields[i]->setObjectName(QString::number(kFieldIds[i]));
        m_fields[i]->setReadOnly(true);
        grid->addWidget(new QLabel(GbkToQString(labels[i]), this), i, 0);
        grid->addWidget(m_fields[i], i, 1);
    }
    grid->addWidget(new QLabel(GbkToQString("服务器中用于自动升级的固件版本."), this), 0, 2);
    grid->addWidget(new QLabel(GbkToQString("网关当前的固件版本."), this), 1, 2);
    grid->addWidget(refresh, 8, 0);
    grid->addWidget(m_pParam, 8, 1);
    grid->addWidget(m_pAllow, 9, 0);
    grid->addWidget(m_pForbid, 9, 1);
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(m_pParam, &QCheckBox::toggled, this, [this] { OnParamCheck(); });
    connect(m_pAllow, &QPushButton::clicked, this, [this] { OnAllow(); });
    connect(m_pForbid, &QPushButton::clicked, this, [this] { OnForbid(); });
    // The check box starts unchecked, so this call disables both set buttons until the operator
    // ticks it.
    OnParamCheck();
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_pTimer->start(1000);
}

CXUpdateAutoWnd* CXUpdateAutoWnd::OpenFor(CXBox& box)
{
    auto* wnd = dynamic_cast<CXUpdateAutoWnd*>(box.m_pAutoUpgWnd.get());
    if (!wnd) {
        auto made = std::make_unique<CXUpdateAutoWnd>(nullptr, &box);
        // The raw pointer stays valid after the move below, which transfers ownership and not the
        // object. The window has no Qt parent, so the gateway object is its only owner.
        wnd = made.get();
        wnd->hide();
        box.m_pAutoUpgWnd = std::move(made);
    }
    wnd->ShowForDevice();
    return wnd;
}

void CXUpdateAutoWnd::ShowForDevice()
{
    setWindowTitle(GbkToQString(qvtext::FormatStdStringAny("设备自动升级 %s %s [%s]", m_pBox->m_strName.c_str(),
                                                           m_pBox->m_strDesc.c_str(), m_pBox->m_strSN.c_str())));
    // Tested before show(), after which the window would count as visible. Clearing the time when
    // the window reappears keeps an earlier refresh from delaying the next one; opening a window
    // that is already visible leaves its rhythm alone.
    if (!isVisible())
        m_tmRefresh = 0;
    show();
    raise();
}

void CXUpdateAutoWnd::closeEvent(QCloseEvent* event)
{
    // The event is ignored so that Qt does not go on to close the window; it stays alive for the
    // next OpenFor.
    event->ignore();
    hide();
}

// QDialog calls this on Escape; it hides the window just as closeEvent does, without finishing the
// dialog.
void CXUpdateAutoWnd::reject()
{
    hide();
}

// Returns null for an id outside kFieldIds, so callers that use the result directly must pass one
// from that table.
QLineEdit* CXUpdateAutoWnd::Field(int id) const
{
    for (int i = 0; i < 8; ++i)
        if (kFieldIds[i] == id)
            return m_fields[i];
    return nullptr;
}

void CXUpdateAutoWnd::OnTimer()
{
    // Tested before DueEvery, so ticks while hidden or disconnected do not touch the refresh time.
    if (!ConnectedFleetLink() || !isVisible())
        return;
    const std::int64_t now = qvsys::Time64();
    if (qvsys::DueEvery(m_tmRefresh, now, kRefreshSeconds))
        OnRefresh();
}

void CXUpdateAutoWnd::Send(std::int32_t kind, std::int32_t param)
{
    if (CRMClientWnd* link = CheckFleetLink(this))
        link->SendKMsg(m_pBox->m_strSN, 0, 0, {}, kind, param, 0, {}, nullptr, 0);
}

void CXUpdateAutoWnd::OnRefresh()
{
    Send(kKindGet, 0);
}

void CXUpdateAutoWnd::OnParamCheck()
{
    const bool on = m_pParam->isChecked();
    m_pAllow->setEnabled(on);
    m_pForbid->setEnabled(on);
}

void CXUpdateAutoWnd::OnAllow()
{
    Send(kKindSet, 1);
}

void CXUpdateAutoWnd::OnForbid()
{
    Send(kKindSet, 0);
}

void CXUpdateAutoWnd::OnAutoUpgradeReply(const qvwire::TKMsg& msg)
{
    if (msg.Kind() != kKindGet && msg.Kind() != kKindSet)
        return;
    if (msg.m_nResult != 0) {
        // On failure only the info row changes, to the result text; the gateway object and the
        // other rows keep their last values.
        Field(1025)->setText(GbkToQString(msg.m_strResult));
        return;
    }
    if (msg.m_data.empty())
        return;
    CXBox& box = *m_pBox;
    // The allow flag travels in the message parameter, not in the body. A reply with an empty body
    // has already returned, so it leaves the flag as it was.
    box.m_nAutoUpgAllow = msg.m_nParam;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), static_cast<int>(msg.m_data.size()));
    // A short body reads its missing items as 0 and empty texts.
    std::string platformFw, fw, file, info, error;
    std::int32_t state = 0, done = 0, total = 0, push = 0, reply = 0;
    // The archive is read in sequence, so these calls must keep the order of the items in the
    // body.
    ar.ReadString(platformFw);
    ar.ReadString(fw);
    ar.ReadInt32(state);
    ar.ReadString(file);
    ar.ReadInt32(done);
    ar.ReadInt32(total);
    ar.ReadString(info);
    ar.ReadString(error);
    ar.ReadInt32(push);
    ar.ReadInt32(reply);
    // Has to come before FillFields, which takes the platform version from the gateway list.
    if (box.m_pXDb)
        box.m_pXDb->SetPlatformFw(platformFw);
    box.m_strFwVer = fw;
    box.m_nFwVer = qvtext::VersionToInt(fw);
    box.m_nAutoUpgState = state;
    box.m_strAutoUpgFile = file;
    box.m_nAutoUpgDone = done;
    box.m_nAutoUpgTotal = total;
    box.m_strAutoUpgInfo = info;
    box.m_strAutoUpgError = error;
    box.m_tAutoUpgPush = push;
    box.m_tAutoUpgReply = reply;
    FillFields(info);
}

void CXUpdateAutoWnd::FillFields(const std::string& info)
{
    const CXBox& box = *m_pBox;
    // Same order as kFieldIds and the labels. Without a gateway list the platform version is left
    // blank, and an allow value other than 1 reads as forbidden.
    const std::string texts[8] = {box.m_pXDb ? box.m_pXDb->m_strPlatformFw : std::string(),
                                  box.m_strFwVer,
                                  box.m_nAutoUpgAllow == 1 ? "允许 自动升级" : "*禁止* 自动升级",
                                  AutoUpgradeDeviceStateText(box),
                                  info,
                                  box.m_strAutoUpgError,
                                  TimeText(box.m_tAutoUpgPush),
                                  TimeText(box.m_tAutoUpgReply)};
    for (int i = 0; i < 8; ++i)
        m_fields[i]->setText(GbkToQString(texts[i]));
}

} // namespace qvconsole
