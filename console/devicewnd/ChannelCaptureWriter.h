#pragma once
// CChannelCaptureWriter: writes a channel capture file (".pkt"). The file is GBK text with
// CR LF line ends and no header; every message is a record of four lines:
//
//   通道:<channel> - <接收|发送>\t时间:<yyyy-mm-dd hh:mm:ss mmm>
//   描述:<packet text>
//   信息:<hex dump>
//   <empty>
#include <filesystem>
#include <fstream>
#include <string>

namespace qvconsole {

class CXBoxIoChannelMsg;

class CChannelCaptureWriter {
public:
    // Creates the file or cuts it to zero length; a file that cannot be opened leaves the
    // writer failed (IsOpen() false) and every write does nothing.
    explicit CChannelCaptureWriter(const std::filesystem::path& path);
    ~CChannelCaptureWriter();
    CChannelCaptureWriter(const CChannelCaptureWriter&) = delete;
    CChannelCaptureWriter& operator=(const CChannelCaptureWriter&) = delete;

    bool IsOpen() const { return m_file.is_open() && m_file.good(); }
    // One record; nothing once the stream is in any error state.
    void WriteMessage(const std::string& channel, const CXBoxIoChannelMsg& msg,
                      const std::string& timeText, const std::string& dump);

    // The bytes of one record (GBK, CR LF).
    static std::string RecordText(const std::string& channel, const CXBoxIoChannelMsg& msg,
                                  const std::string& timeText, const std::string& dump);

private:
    std::ofstream m_file;
};

} // namespace qvconsole
