#pragma once
// IUMWndEcho: what a dialog offers its account-server link: the window that receives the
// link's messages, and a place to show status texts.
#include "common/sys/MsgTarget.h"

#include <string>

namespace qvaccounts {

class IUMWndEcho {
public:
    // Receives WM_UM_SOCKET and WM_RP_FRAME.
    virtual qvsys::MsgTargetId GetHwnd() const = 0;
    // A status text (GBK); the link passes 0 and a level (kEchoInfo, kEchoLinkLost, kEchoFault).
    virtual void Echo(int reserved, int level, const std::string& text) = 0;

protected:
    virtual ~IUMWndEcho() = default;
};

} // namespace qvaccounts
