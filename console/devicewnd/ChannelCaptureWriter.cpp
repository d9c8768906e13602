#include "console/devicewnd/ChannelCaptureWriter.h"

#include "console/model/XBoxIoChannelMsg.h"

namespace qvconsole {

CChannelCaptureWriter::CChannelCaptureWriter(const std::filesystem::path& path)
{
    // Binary: the record carries its own CR LF, as the file format wants on every system.
    m_file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
}

CChannelCaptureWriter::~CChannelCaptureWriter() = default;

std::string CChannelCaptureWriter::RecordText(const std::string& channel, const CXBoxIoChannelMsg& msg,
                                              const std::string& timeText, const std::string& dump)
{
    // Information lines (direction other than 0 or 1) count as sent.
    std::string text = "通道:" + channel + " - " + (msg.m_nDir == 0 ? "接收" : "发送");
    text += "\t时间:" + timeText + "\r\n";
    text += "描述:" + msg.m_strText + "\r\n";
    text += "信息:" + dump + "\r\n";
    text += "\r\n";
    return text;
}

void CChannelCaptureWriter::WriteMessage(const std::string& channel, const CXBoxIoChannelMsg& msg,
                                         const std::string& timeText, const std::string& dump)
{
    if (!IsOpen())
        return;
    const std::string text = RecordText(channel, msg, timeText, dump);
    m_file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed per record: a capture that runs for half an hour should survive a crash.
    m_file.flush();
}

} // namespace qvconsole
