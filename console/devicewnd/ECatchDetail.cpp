/*
 * Turns the raw data of one capture into readable text: a line with tag and value, a line with the
 * packet count, then a line for each packet read whole.
 */
#include "console/devicewnd/ECatchDetail.h"

#include "common/text/StringFormat.h"
#include "common/wire/BinArchive.h"
#include "common/wire/CorvletECatch.h"
#include "console/model/XBoxIoChannelMsg.h"

#include <climits>

namespace qvconsole {

std::string FormatECatchDetail(const qvwire::CCorvletECatch& record)
{
    // The upper limit protects the cast to int below, as the archive takes its length as an int.
    if (record.m_data.empty() || record.m_data.size() > static_cast<std::size_t>(INT_MAX))
        return "解析错误";
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, record.m_data.data(),
                           static_cast<int>(record.m_data.size()));
    std::string tag;
    double value = 0;
    std::uint32_t countWord = 0;
    ar.ReadString(tag);
    ar.ReadDouble(value);
    ar.ReadUInt32(countWord);
    // For example, 0x80000003 means three packets with 8-byte times.
    const bool wide = (countWord & 0x80000000u) != 0;
    const std::uint32_t count = countWord & 0x7FFFFFFFu;

    std::string text = "异常标签:" + tag + qvtext::FormatStdString(" 异常数据:%.2f \r\n", value);
    // This is the announced count; fewer packet lines follow when the data ends early.
    text += qvtext::FormatStdString("报文数量:%d \r\n", static_cast<int>(count));
    std::string line;
    for (std::uint32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        CXBoxIoChannelMsg msg;
        msg.Serialize(ar, wide);
        // Checked again after reading, so that a half-filled packet is not printed.
        if (ar.HasReadFailure())
            break;
        msg.Format(line);
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace qvconsole
