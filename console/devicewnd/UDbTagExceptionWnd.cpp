/*
 * Builds the form that switches exception capture for one tag and sends the settings as JSON. The
 * controls carry their ids as object names, and the switch box enables or disables the rest. On
 * sending, the link, the tag and the gateway are checked, the controls are gathered into a
 * TRequest, and BuildRequest turns that into the message body. BuildRequest uses no window state,
 * so it can be called without a window.
 */
#include "console/devicewnd/UDbTagExceptionWnd.h"

#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>

namespace qvconsole {

namespace {

// The decimal id becomes the object name; OnSwitchClicked finds the controls through it, so both
// must use the same form.
QLineEdit* Edit(int id, const char* text, QWidget* parent)
{
    auto* edit = new QLineEdit(qvtext::GbkToQString(text), parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

QCheckBox* Check(int id, const char* text, QWidget* parent)
{
    auto* box = new QCheckBox(qvtext::GbkToQString(text), parent);
    box->setObjectName(QString::number(id));
    return box;
}

} // namespace

CUDbTagExceptionWnd::CUDbTagExceptionWnd(QWidget* parent) : CUDbTagWnd("测点异常捕捉", parent)
{
    auto* on = Check(kIdSwitch, "开启异常捕捉 (本功能为临时启用,到时或者软件重启后自动关闭)", this);
    auto* range = new QHBoxLayout;
    range->addWidget(Edit(kIdLow, "", this));
    range->addWidget(Edit(kIdHigh, "", this));
    range->addWidget(new QLabel(qvtext::GbkToQString("(Lo - Hi)"), this));
    auto* keep = new QHBoxLayout;
    keep->addWidget(Edit(kIdKeep, "168", this));
    keep->addWidget(new QLabel(qvtext::GbkToQString("单位:小时"), this));
    Form()->addRow(on);
    Form()->addRow(qvtext::GbkToQString("有效数据范围:"), range);
    Form()->addRow(new QLabel(qvtext::GbkToQString("采集源码裸数据超过此范围,立刻触发异常."), this));
    Form()->addRow(Check(kIdThrow, "抛弃异常数据", this));
    Form()->addRow(qvtext::GbkToQString("本次开启保持时间:"), keep);
    AddSendRow();
    // The clicked signal comes from a click and not from setChecked, so code that sets the box
    // must call OnSwitchClicked itself.
    connect(on, &QCheckBox::clicked, this, [this] { OnSwitchClicked(); });
    // The box starts unchecked and no click has happened yet, so this call disables the dependent
    // fields.
    OnSwitchClicked();
}

void CUDbTagExceptionWnd::OnSwitchClicked()
{
    const bool on = IsChecked(kIdSwitch);
    for (int id : {kIdLow, kIdHigh, kIdThrow, kIdKeep})
        if (QWidget* w = findChild<QWidget*>(QString::number(id)))
            w->setEnabled(on);
}

// Writes the members in call order, so moving a call changes the document. Switching tag "T1" off
// at version 3 gives {"cmd":"write","dbver":3,"tags":[{"name":"T1","switch":0}]}.
std::string CUDbTagExceptionWnd::BuildRequest(const TRequest& request)
{
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    auto text = [&writer](const std::string& s) {
        writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    };
    writer.StartObject();
    writer.Key("cmd");
    writer.String("write");
    writer.Key("dbver");
    writer.Uint(request.version);
    writer.Key("tags");
    writer.StartArray();
    writer.StartObject();
    writer.Key("name");
    text(request.name);
    writer.Key("switch");
    writer.Int(request.on ? 1 : 0);
    // The range, discard and hold members go out just when capture is switched on.
    if (request.on) {
        writer.Key("vlo");
        text(request.low);
        writer.Key("vhi");
        text(request.high);
        writer.Key("throw");
        writer.Int(request.discard ? 1 : 0);
        writer.Key("keep");
        writer.Int64(request.keepSeconds);
    }
    writer.EndObject();
    writer.EndArray();
    writer.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

void CUDbTagExceptionWnd::OnSend()
{
    CRMClientWnd* link = CheckLink();
    if (!link)
        return;
    const std::string tag = CheckedTag();
    if (tag.empty() || !m_pBox)
        return;
    TRequest request;
    request.version = DbVersion();
    request.name = tag;
    request.on = IsChecked(kIdSwitch);
    // The limits stay text all the way into the JSON; blanks at the ends are removed and nothing
    // is converted to a number.
    request.low = qvtext::TrimStdString(ControlText(kIdLow));
    request.high = qvtext::TrimStdString(ControlText(kIdHigh));
    request.discard = IsChecked(kIdThrow);
    // Hours as atoi reads them; 64-bit, so a large count cannot wrap into a negative time.
    long long hours = std::strtoll(ControlText(kIdKeep).c_str(), nullptr, 10);
    // An empty or non-numeric entry reads as 0 and so becomes one hour. The field is rewritten to
    // show the value that is sent.
    if (hours < 1) {
        hours = 1;
        SetControlText(kIdKeep, "1");
    }
    // Limits the count before the multiplication: INT32_MAX hours times 3600 is about 7.7e12
    // seconds, well within 64 bits. The default 168 hours gives 604800.
    if (hours > INT32_MAX)
        hours = INT32_MAX;
    request.keepSeconds = static_cast<std::int64_t>(hours) * 3600;
    const std::string body = BuildRequest(request);
    link->SendKMsg(m_pBox->m_strSN, 0, 0, {}, KMSG_TAG_ECATCH_SET, 0, 0, {}, body.data(),
                   static_cast<std::int32_t>(body.size()));
    SetControlText(kIdStatus, NowText() + " 指令发出. Tag:" + tag);
}

} // namespace qvconsole
