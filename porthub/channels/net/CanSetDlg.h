#pragma once
// CCanSetDlg ("虚拟CAN ->UDP映射参数"): the CAN channel's settings; every field locked while it
// runs. The filter identifier and mask are edited in hexadecimal.
#include "porthub/channels/frame/ChannelSetDlg.h"

namespace qvporthub {

class CModuleCan;

class CCanSetDlg final : public CChannelSetDlg {
public:
    static constexpr const char* kTitle = "虚拟CAN ->UDP映射参数";
    enum : int {
        IDC_SPEED = 1019,
        IDC_LBIND_PORT = 1021,
        IDC_TIMEOUT = 1035,
        IDC_LBIND_ADDR = 1044,
        IDC_LCLIENT_ADDR = 1046,
        IDC_LCLIENT_PORT = 1048,
        IDC_RPORT = 1053,
        IDC_RTQ = 1054,
        IDC_FILTER_ID = 1055,
        IDC_FILTER_MASK = 1056,
        IDC_HOTLINK = 1068,
    };

    CCanSetDlg(int readOnly, CModuleCan& module, QWidget* parent = nullptr);

    // Up to eight hexadecimal digits; 0 for text that is not hexadecimal.
    static std::int32_t Hex(const std::string& text);

protected:
    void Store() override;
};

// The speed entries of the CAN windows: "高速" 0, "中速" 10, "低速" 50.
struct TCanSpeed {
    const char* text;
    std::int32_t value;
};
inline constexpr TCanSpeed kCanSpeeds[] = {{"高速", 0}, {"中速", 10}, {"低速", 50}};

} // namespace qvporthub
