#pragma once
// CUDbTagFODWnd ("现场IO操作"): writes a value to one field tag of a gateway, to the IO
// output or as a manual value held for a time (KMsg 50064).
#include "console/devicewnd/UDbTagWnd.h"

#include <cstdint>
#include <string>

namespace qvconsole {

class CUDbTagFODWnd : public CUDbTagWnd {
public:
    enum : int { kIdValue = 1019, kIdType = 1035, kIdIoOut = 1114, kIdHold = 1024 };
    // Bit of the account's extended rights that allows writing tag values.
    static constexpr std::uint32_t kRightTagWrite = 0x4;
    static constexpr int kArchiveSlack = 4096;

    explicit CUDbTagFODWnd(QWidget* parent = nullptr);

    void OnSend() override;
    // Enables the hold time only while the value goes in as a manual value.
    void OnIoClicked();
    // 0 "Int", 1 "Float", 2 "String".
    void SetTypeIndex(int index);

    // The request data: version, tag, IO flag, hold time, value type, value.
    static std::string BuildRequest(std::uint32_t version, const std::string& tag, std::int32_t ioFlag,
                                    std::int32_t holdSeconds, std::int32_t valueType, const std::string& value);
    // The operation record the window writes before it sends (sent while logged on).
    static void WriteOperationRecord(CRMClientWnd& link, const std::string& content, const std::string& sn,
                                     int level, const std::string& title);
};

} // namespace qvconsole
