/*
 * Turns a point and its current value into text for display, for the clipboard and for CSV. The
 * functions keep no state and read just what they are passed, so they can be called in any order.
 * The value texts branch on the kind held in the value, and the clipboard form covers more kinds
 * than the snapshot form. The CSV is built whole in memory before it is handed on to be written.
 */
#include "console/devicewnd/SensorText.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "console/model/CsvExport.h"
#include "console/model/XBox.h"
#include "console/model/XSensor.h"

namespace qvconsole {

using qvtext::FormatStdString;
using qvtext::FormatStdStringAny;

std::string SensorSeqText(const CXSensor& point)
{
    return FormatStdString("%d", static_cast<int>(point.m_dwIndex & CXSensor::kPositionMask));
}

// The point's type decides which flag bits follow the quality: type 1 shows bits 3 to 8, types 2
// and 3 show bits 9 and 10, other types show none. With quality 0, flags 0x0048 on type 1 give "0
// [09]" (0x48 >> 3 is 9), and flags 0x0400 on type 2 give "0 [02]".
std::string SensorQualityText(const CXSensor& point)
{
    const int quality = point.m_value.quality;
    const auto flags = static_cast<std::uint16_t>(point.m_value.timeReserved);
    // The flag word travels in the high half of the archived milliseconds word.
    if (point.m_nDom == 1)
        return FormatStdString("%d [%02X]", quality, (flags >> 3) & 0x3F);
    if (point.m_nDom == 2 || point.m_nDom == 3)
        return FormatStdString("%d [%02X]", quality, (flags >> 9) & 3);
    return FormatStdString("%d", quality);
}

std::string TagTimeText(const qvwire::TTagValue& value)
{
    return qvtext::TimeToTextMs(value.timeSec, value.timeMs);
}

std::string SnapshotValueText(const qvwire::TTagValue& value)
{
    switch (value.GetKind()) {
    case qvwire::TTagValue::kInt32: return FormatStdString("%d", value.Int32());
    case qvwire::TTagValue::kDouble: return FormatStdString("%.4f", value.Double());
    case qvwire::TTagValue::kText: {
        // A text value may have no text object or an empty one; both give an empty string.
        const auto* text = value.Text();
        return text && text->HasText() ? std::string(text->Bytes()) : std::string();
    }
    default: return {};
    }
}

std::string SnapshotTimeText(const qvwire::TTagValue& value)
{
    if (value.timeSec <= 10000)
        return "--";
    return TagTimeText(value);
}

namespace {

// The clipboard form of a value. It shows doubles with six decimals, so 1.5 reads "1.500000" here
// and "1.5000" in SnapshotValueText, and it names a kind it cannot show instead of leaving the
// text empty.
std::string ValueLineText(const qvwire::TTagValue& value)
{
    switch (value.GetKind()) {
    case qvwire::TTagValue::kInt32:
        return FormatStdString("%d", value.Int32());
    case qvwire::TTagValue::kDouble:
        return FormatStdString("%f", value.Double());
    case qvwire::TTagValue::kText:
        return SnapshotValueText(value);
    case qvwire::TTagValue::kDataBlock: {
        const auto* block = value.DataBlock();
        if (!block)
            return "(null)";
        std::string out;
        // Two-digit hex with a blank between bytes: 0x01, 0xAB becomes "01 AB". An empty block
        // gives an empty string, which differs from the "(null)" of a missing one.
        for (std::uint8_t b : block->block1) {
            if (!out.empty())
                out += ' ';
            out += FormatStdString("%02X", b);
        }
        return out;
    }
    default:
        return "(unknown)";
    }
}

} // namespace

std::string SensorCopyText(const CXBox& box, const CXSensor& point)
{
    const qvwire::TTagValue& v = point.m_value;
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += "\r\n";
    };
    // Appended, not formatted: a name or value may be longer than the format buffer.
    line("BoxName:" + box.m_strName);
    line("BoxDesc:" + box.m_strDesc);
    line("BoxSN:" + box.m_strSN);
    line("Tag:" + point.m_strName);
    line("Desc:" + point.m_strDesc);
    line(FormatStdString("Type:%d", point.m_nKind));
    line(FormatStdString("DOM:%d", point.m_nDom));
    // The kind goes out as its raw number, so a value shown as "(unknown)" can still be told
    // apart.
    line(FormatStdString("VT:%d", static_cast<int>(v.GetKind())));
    line("Timestamp:" + TagTimeText(v));
    line("Value:" + ValueLineText(v));
    line(FormatStdString("Quality:%d", static_cast<int>(v.quality)));
    return out;
}

// Lines are numbered from 1 in list order, independent of the sequence number that SensorSeqText
// shows. An empty list gives an empty string, as there is no heading line.
std::string SensorListCsv(const CXBox& box)
{
    std::string out;
    int n = 0;
    for (const CXSensor* s : box.m_lstSensors) {
        out += FormatStdString("%d,", ++n);
        out += s->m_strName;
        out += ',';
        out += s->m_strDesc;
        // The last column is a constant 0.
        out += FormatStdString(",%d,%d,%d,%d\r\n", s->m_nDom, s->m_nUom, s->m_nAcc, 0);
    }
    return out;
}

bool WriteSensorListCsv(const CXBox& box, const std::filesystem::path& file)
{
    return WriteCsvFile(file, SensorListCsv(box));
}

} // namespace qvconsole
