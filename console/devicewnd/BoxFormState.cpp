/*
 * Sends one of three state requests to the gateway and turns the answers into text. A button's id
 * becomes the request parameter 0, 1 or 2, and the reply carries a parameter that tells ReplyBody
 * how to read its data. Replies wait in the box's list until OnBoxData shows them one after
 * another and empties the list. Each one replaces the text before it.
 */
#include "console/devicewnd/BoxFormState.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvconsole {

CBoxFormState::CBoxFormState(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    const std::pair<int, const char*> defs[] = {
        {kIdRunMode, "查询运行模式"}, {kIdStartMaint, "启用远维组件"}, {kIdNetwork, "查询网络接口"}};
    for (const auto& [id, caption] : defs) {
        auto* button = new QPushButton(qvtext::GbkToQString(caption), this);
        // The id is copied into the lambda under a new name, as C++17 does not allow a structured
        // binding to be captured directly.
        connect(button, &QPushButton::clicked, this, [this, id = id] { OnCommand(id); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setReadOnly(true);
    layout->addWidget(m_pEdit, 1);
}

void CBoxFormState::OnCommand(int id)
{
    switch (id) {
    case kIdRunMode: SendFetchState(0); break;
    case kIdStartMaint: SendFetchState(1); break;
    case kIdNetwork: SendFetchState(2); break;
    default: break;
    }
}

// The fields form a fixed sequence: 1, 0, 0 and two empty strings. The payload is copied into a
// string because the archive it points into ends with this function.
std::string CBoxFormState::StartRecord()
{
    qvwire::CBinArchive ar(64);
    ar.WriteInt32(1);
    ar.WriteInt32(0);
    ar.WriteInt32(0);
    ar.WriteString({});
    ar.WriteString({});
    return std::string(ar.Payload());
}

void CBoxFormState::SendFetchState(int param)
{
    CRMClientWnd* link = Link();
    if (!link)
        return;
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("网络断线", "提示", qvsys::MB_OK, this);
        return;
    }
    // Only parameter 1 carries a body; 0 and 2 go out with a null pointer and length 0.
    const std::string data = param == 1 ? StartRecord() : std::string();
    link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_FETCH_STATE, param, 0, {},
                   data.empty() ? nullptr : data.data(), static_cast<std::int32_t>(data.size()));
}

void CBoxFormState::OnBoxData(qvsys::WPARAM, qvsys::LPARAM)
{
    auto& replies = Box().m_lstStateReplies;
    for (const auto& reply : replies)
        if (reply)
            ShowReply(*reply);
    // Emptied after the loop, so a later notice does not show old replies again.
    replies.clear();
}

// Values must be read in the order the gateway wrote them, even those not shown, because each read
// moves the archive on. A parameter other than 0, 1 or 2 gives an empty text.
std::string CBoxFormState::ReplyBody(const qvwire::TKMsg& reply)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, reply.m_data.data(), reply.DataLength());
    std::string out;
    switch (reply.m_nParam) {
    case 0: {
        // The level is the message's third value, right after the parameter, not in the data.
        const std::int32_t level = reply.m_nParam2;
        // Level 0 is the normal mode; level 2, for example, gives the safe mode text with {级别:2}.
        out = level == 0 ? std::string("设备运行在正常模式.")
                         : qvtext::FormatStdString("设备运行在安全模式{级别:%d}", level);
        break;
    }
    case 1: {
        if (reply.m_data.empty())
            break;
        std::int32_t code = 0, status = 0;
        std::string info;
        // The text lies between the two numbers in the data, though the output puts it last.
        ar.ReadInt32(code);
        ar.ReadString(info);
        ar.ReadInt32(status);
        out = qvtext::FormatStdString("Code:%d Status:%d Inf:", code, status) + info;
        break;
    }
    case 2: {
        if (reply.m_data.empty())
            break;
        std::int32_t skipped = 0, count = 0;
        // Read just to reach the count behind it.
        ar.ReadInt32(skipped);
        ar.ReadInt32(count);
        // The count is printed as received. If it says 3 and the data holds two interfaces, the
        // text says 3, two lines follow and the third read ends the loop.
        out = qvtext::FormatStdString("网卡数量:%d\r\n", count);
        // The counts come from the gateway: stop at the end of its data rather than
        // spinning through a count that the data cannot hold.
        for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
            std::string name, ip, mask, gw, mac;
            for (std::string* s : {&name, &ip, &mask, &gw, &mac})
                ar.ReadString(*s);
            // Tested again after the five reads, so a record cut off halfway is dropped instead of
            // shown with blanks.
            if (ar.HasReadFailure())
                break;
            out += "\tName:" + name + " IPv4:" + ip + " Mask:" + mask + " GW:" + gw + " MAC:" + mac + "\r\n";
        }
        out += "\r\n\r\n";
        std::int32_t routes = 0;
        // After a failed read the position means nothing, so the route count stays 0 and the
        // second loop is skipped.
        if (!ar.HasReadFailure())
            ar.ReadInt32(routes);
        out += qvtext::FormatStdString("路由项:%d\r\n", routes);
        for (std::int32_t i = 0; i < routes && !ar.HasReadFailure(); ++i) {
            std::string dev, dest, gw, unused;
            // The fourth string is not shown but must be read, or the next route would start at
            // the wrong place.
            for (std::string* s : {&dev, &dest, &gw, &unused})
                ar.ReadString(*s);
            if (ar.HasReadFailure())
                break;
            out += "\tDevice:" + dev + " Dest:" + dest + " GW:" + gw + "\r\n";
        }
        break;
    }
    default:
        break;
    }
    return out;
}

// The header carries the console's local time of display, not a time from the gateway. m_strText
// keeps GBK and CR LF, and the edit gets converted text with LF.
void CBoxFormState::ShowReply(const qvwire::TKMsg& reply)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    m_strText = qvtext::FormatStdString("设备响应:%04d-%02d-%02d %02d:%02d:%02d\r\n\r\n", d.year(), d.month(),
                                        d.day(), t.hour(), t.minute(), t.second()) +
                ReplyBody(reply);
    QString shown = qvtext::GbkToQString(m_strText);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_pEdit->setPlainText(shown);
}

} // namespace qvconsole
