#pragma once
// The conventional KCP call names, as thin wrappers over CKcp, for code written against them.
#include "common/kcp/Kcp.h"

namespace qvwire {

using ikcpcb = CKcp;
using ikcp_output_fn = int (*)(const char* buf, int len, ikcpcb* kcp, void* user);

inline ikcpcb* ikcp_create(std::uint32_t conv, void* user) { return new CKcp(conv, user); }
inline void ikcp_release(ikcpcb* kcp) { delete kcp; }

inline void ikcp_setoutput(ikcpcb* kcp, ikcp_output_fn output)
{
    if (output == nullptr) {
        kcp->SetOutput(nullptr);
        return;
    }
    kcp->SetOutput([output](const char* buf, int len, CKcp& k, void* user) {
        return output(buf, len, &k, user);
    });
}

inline int ikcp_recv(ikcpcb* kcp, char* buffer, int len) { return kcp->Recv(buffer, len); }
inline int ikcp_send(ikcpcb* kcp, const char* buffer, int len) { return kcp->Send(buffer, len); }
inline void ikcp_update(ikcpcb* kcp, std::uint32_t current) { kcp->Update(current); }
inline std::uint32_t ikcp_check(const ikcpcb* kcp, std::uint32_t current) { return kcp->Check(current); }
inline int ikcp_input(ikcpcb* kcp, const char* data, long size) { return kcp->Input(data, size); }
inline void ikcp_flush(ikcpcb* kcp) { kcp->Flush(); }
inline int ikcp_peeksize(const ikcpcb* kcp) { return kcp->PeekSize(); }
inline int ikcp_setmtu(ikcpcb* kcp, int mtu) { return kcp->SetMtu(mtu); }
inline int ikcp_wndsize(ikcpcb* kcp, int sndwnd, int rcvwnd) { return kcp->SetWndSize(sndwnd, rcvwnd); }
inline int ikcp_waitsnd(const ikcpcb* kcp) { return kcp->WaitSnd(); }
inline int ikcp_nodelay(ikcpcb* kcp, int nodelay, int interval, int resend, int nc)
{
    return kcp->SetNoDelay(nodelay, interval, resend, nc);
}
inline void ikcp_setminrto(ikcpcb* kcp, int ms) { kcp->SetMinRto(ms); }

} // namespace qvwire
