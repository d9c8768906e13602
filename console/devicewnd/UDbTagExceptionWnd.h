#pragma once
// CUDbTagExceptionWnd ("测点异常捕捉"): switches temporary exception capture of one field
// tag on or off (KMsg 50055, a compact JSON document).
#include "console/devicewnd/UDbTagWnd.h"

#include <cstdint>
#include <string>

namespace qvconsole {

class CUDbTagExceptionWnd : public CUDbTagWnd {
public:
    enum : int { kIdSwitch = 1607, kIdLow = 1024, kIdHigh = 1025, kIdThrow = 1609, kIdKeep = 1608 };

    explicit CUDbTagExceptionWnd(QWidget* parent = nullptr);

    void OnSend() override;
    // The range, discard and hold fields follow the switch.
    void OnSwitchClicked();

    struct TRequest {
        std::uint32_t version = 0;
        std::string name;
        bool on = false;
        std::string low, high;
        bool discard = false;
        std::int64_t keepSeconds = 3600;
    };
    // {"cmd":"write","dbver":..,"tags":[{"name":..,"switch":..[,"vlo","vhi","throw","keep"]}]}
    // in this member order, no blanks, no line feed.
    static std::string BuildRequest(const TRequest& request);
};

} // namespace qvconsole
