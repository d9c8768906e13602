#pragma once
// The settings dialogs of the TCP channels ("TCP映射参数"): CTCPClientSetDlg for the TCP
// channel, CTCPClientMSSetDlg for the multi-session one, which locks its fields while the
// channel runs.
#include "porthub/channels/frame/ChannelSetDlg.h"

namespace qvporthub {

class CModuleTCPClient;
class CModuleTCPClientMS;

enum ETcpSetControl : int {
    IDC_TCP_WEBREQ = 1025,
    IDC_TCP_TIMEOUT = 1035,
    IDC_TCP_LISTEN_PORT = 1045,
    IDC_TCP_TARGET_ADDR = 1047,
    IDC_TCP_BIND_ADDR = 1049,
    IDC_TCP_TARGET_PORT = 1050,
    IDC_TCP_CLOSE_SAME = 1051,
    IDC_TCP_HOTLINK = 1068,
};

class CTCPSetDlgBase : public CChannelSetDlg {
public:
    static constexpr const char* kTitle = "TCP映射参数";

protected:
    CTCPSetDlgBase(int readOnly, CModule& module, int templateId, std::int32_t listenPort, QWidget* parent);
    // The fields both dialogs write, in their order, around the kind's check box.
    void StoreCommon(std::int32_t& listenPort, const std::function<void()>& kindCheck);
};

class CTCPClientSetDlg final : public CTCPSetDlgBase {
public:
    CTCPClientSetDlg(int readOnly, CModuleTCPClient& module, QWidget* parent = nullptr);

protected:
    void Store() override;
};

class CTCPClientMSSetDlg final : public CTCPSetDlgBase {
public:
    CTCPClientMSSetDlg(int readOnly, CModuleTCPClientMS& module, QWidget* parent = nullptr);

protected:
    void Store() override;
};

} // namespace qvporthub
