/*
 * Builds the form for writing one value to a field tag and sends it as a binary archive. The IO
 * output box chooses between a direct output and a manual value, and the hold time can be edited
 * just for the latter. On sending, the link, tag, right and gateway are checked in turn; then the
 * body is built, an operation record is written and the message goes out. An empty body means it
 * could not be built, and stops the send before anything is recorded.
 */
#include "console/devicewnd/UDbTagFODWnd.h"

#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "common/wire/UxRecord.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include <cstdlib>
#include <limits>

namespace qvconsole {

namespace {

// atoi's reading: leading digits after blanks and a sign, 0 for none; out of range clamps.
std::int32_t LeadingInt(const std::string& text)
{
    // strtoll itself stops at the 64-bit limits, so the two tests below catch an entry of any
    // length. "12ab" gives 12 and "99999999999" gives 2147483647.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace

CUDbTagFODWnd::CUDbTagFODWnd(QWidget* parent) : CUDbTagWnd("现场IO操作", parent)
{
    auto* value = new QLineEdit(this);
    value->setObjectName(QString::number(kIdValue));
    auto* type = new QComboBox(this);
    type->setObjectName(QString::number(kIdType));
    // The order is part of the message: OnSend sends the index plus 1 as the value type, so a new
    // type belongs at the end.
    type->addItems({QStringLiteral("Int"), QStringLiteral("Float"), QStringLiteral("String")});
    type->setCurrentIndex(0);
    auto* io = new QCheckBox(qvtext::GbkToQString("IO输出"), this);
    io->setObjectName(QString::number(kIdIoOut));
    io->setChecked(true);
    auto* hold = new QLineEdit(QStringLiteral("60"), this);
    hold->setObjectName(QString::number(kIdHold));
    Form()->addRow(qvtext::GbkToQString("数据:"), value);
    Form()->addRow(qvtext::GbkToQString("类型:"), type);
    Form()->addRow(io);
    Form()->addRow(qvtext::GbkToQString("人工置数保持时间:"), hold);
    AddSendRow();
    connect(io, &QCheckBox::clicked, this, [this] { OnIoClicked(); });
    // The output box starts checked, so this call disables the hold time before the first click.
    OnIoClicked();
}

void CUDbTagFODWnd::OnIoClicked()
{
    if (auto* hold = findChild<QLineEdit*>(QString::number(kIdHold)))
        hold->setEnabled(!IsChecked(kIdIoOut));
}

void CUDbTagFODWnd::SetTypeIndex(int index)
{
    if (auto* type = findChild<QComboBox*>(QString::number(kIdType)))
        type->setCurrentIndex(index);
}

// The write order is the layout of the message and must not change. The result is binary and may
// hold zero bytes, so its length has to travel with it. An empty string reports a failure.
std::string CUDbTagFODWnd::BuildRequest(std::uint32_t version, const std::string& tag, std::int32_t ioFlag,
                                        std::int32_t holdSeconds, std::int32_t valueType,
                                        const std::string& value)
{
    // The two strings vary in length; the slack leaves room for the four 32-bit numbers and
    // whatever the archive adds to each string.
    const std::size_t size = tag.size() + value.size() + kArchiveSlack;
    // The archive takes its size as an int, so a larger size is refused before the cast could cut
    // it.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    qvwire::CBinArchive ar(static_cast<int>(size));
    ar.WriteUInt32(version);
    ar.WriteString(tag);
    ar.WriteInt32(ioFlag);
    ar.WriteInt32(holdSeconds);
    ar.WriteInt32(valueType);
    ar.WriteString(value);
    // Checked once after the last write, so a body cut short is not returned.
    if (ar.HasOverflow())
        return {};
    return std::string(ar.Payload());
}

void CUDbTagFODWnd::WriteOperationRecord(CRMClientWnd& link, const std::string& content, const std::string& sn,
                                         int level, const std::string& title)
{
    link.SendOperationRecord(content, sn, level, title);
}

void CUDbTagFODWnd::OnSend()
{
    CRMClientWnd* link = CheckLink();
    if (!link)
        return;
    const std::string tag = CheckedTag();
    if (tag.empty())
        return;
    // The right is tested before the body is built or a record is written, so a refused write
    // leaves just the status text.
    if (!(App().m_dwRightsEx & kRightTagWrite)) {
        SetControlText(kIdStatus, "无IO操作权限,拒绝执行.");
        return;
    }
    if (!m_pBox)
        return;
    auto* type = findChild<QComboBox*>(QString::number(kIdType));
    // "Float" at index 1 is sent as 2. Should the combo box not be found, type 1 is used.
    const std::int32_t valueType = type ? type->currentIndex() + 1 : 1;
    const std::string value = ControlText(kIdValue);
    const std::int32_t ioFlag = IsChecked(kIdIoOut) ? 1 : 0;
    std::int32_t hold = LeadingInt(ControlText(kIdHold));
    // A negative hold time becomes 0 and the field is corrected to match. The hold time is sent
    // and recorded in output mode too.
    if (hold < 0) {
        hold = 0;
        SetControlText(kIdHold, "0");
    }
    const std::string body = BuildRequest(DbVersion(), tag, ioFlag, hold, valueType, value);
    if (body.empty())
        return;
    SetControlText(kIdStatus, NowText() + " 指令发出. Tag:" + tag + " Value:" + value);
    // The record carries the same values as the body, for example "Tag:T1 Value:5 (VT:1) IoFlag:1
    // ManuKeep:60".
    WriteOperationRecord(*link,
                         "Tag:" + tag + " Value:" + value + " (VT:" + std::to_string(valueType) +
                             ") IoFlag:" + std::to_string(ioFlag) + " ManuKeep:" + std::to_string(hold),
                         m_pBox->m_strSN, 1, "下置操作");
    link->SendKMsg(m_pBox->m_strSN, 0, 0, {}, KMSG_TAG_WRITE, 0, 0, {}, body.data(),
                   static_cast<std::int32_t>(body.size()));
}

} // namespace qvconsole
