/*
 * Declares the UDP settings form, whose constructor loads the channel's values and whose Store
 * writes them back.
 */
#pragma once
// CUdpSetDlg ("UDP映射参数"): the UDP channel's settings; every field locked while it runs.
#include "porthub/channels/frame/ChannelSetDlg.h"

namespace qvporthub {

class CModuleUdp;

class CUdpSetDlg final : public CChannelSetDlg {
public:
    static constexpr const char* kTitle = "UDP映射参数";
    // These ids are local to the dialog: any-source is 1052 here but 1053 in CUdpRunWnd, where
    // this dialog has its IDC_RBIND_PORT.
    enum : int {
        IDC_LBIND_PORT = 1021,
        IDC_TIMEOUT = 1035,
        IDC_LBIND_ADDR = 1044,
        IDC_LCLIENT_ADDR = 1046,
        IDC_RTAR_ADDR = 1047,
        IDC_LCLIENT_PORT = 1048,
        IDC_RBIND_ADDR = 1049,
        IDC_RTAR_PORT = 1050,
        IDC_CLOSE_SAME = 1051,
        IDC_ANY_SOURCE = 1052,
        IDC_RBIND_PORT = 1053,
        IDC_HOTLINK = 1068,
    };

    CUdpSetDlg(int readOnly, CModuleUdp& module, QWidget* parent = nullptr);

protected:
    void Store() override;
};

} // namespace qvporthub
