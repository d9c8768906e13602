// Datagrams to a host given by name: a dotted address goes at once; a name's datagrams wait,
// in order, for the shared lookup to answer on the owner's loop, so the owner never blocks in
// the resolver.
#include "common/sys/AsyncSocket.h"
#include "common/sys/NameLookup.h"
#include "common/sys/SockError.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace qvsys {

int CAsyncSocket::SendTo(const void* buf, int len, unsigned port, const std::string& host, int flags)
{
    in_addr dotted{};
    // Without a loop nothing could hear the answer: the name is looked up here.
    if (port > 65535 || host.empty() || ParseDottedIpv4(host, dotted) || !m_context) {
        sockaddr_in to{};
        if (port > 65535 || !Resolve(host, port, to)) {
            Fail(WSAHOST_NOT_FOUND);
            return SOCKET_ERROR;
        }
        return SendTo(buf, len, to, flags);
    }
    if (len < 0 || (len > 0 && !buf)) {
        Fail(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::unique_ptr<TNamedSends>& waiting = m_namedSends[host];
    if (!waiting) {
        waiting = std::make_unique<TNamedSends>();
        // Close drops the entry and with it the lookup: its answer never comes here.
        waiting->lookup.StartOnLoop(host, [this, host](bool found, const in_addr& address) {
            SendLookedUp(host, found, address);
        });
    }
    if (waiting->datagrams.size() >= kMaxNamedSends) {
        Fail(WSAENOBUFS);
        return SOCKET_ERROR;
    }
    const auto* bytes = static_cast<const char*>(buf);
    waiting->datagrams.push_back({std::vector<char>(bytes, bytes + len), port, flags});
    return len;
}

void CAsyncSocket::SendLookedUp(const std::string& host, bool found, const in_addr& address)
{
    const auto it = m_namedSends.find(host);
    if (it == m_namedSends.end())
        return;
    // Taken off first: a send to the name from here on starts a lookup of its own.
    const std::unique_ptr<TNamedSends> waiting = std::move(it->second);
    m_namedSends.erase(it);
    if (!found)
        return;
    for (const TNamedSend& d : waiting->datagrams) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(d.port));
        to.sin_addr = address;
        // Nobody waits for the outcome: a datagram the system refuses is lost like any other.
        SendTo(d.bytes.data(), static_cast<int>(d.bytes.size()), to, d.flags);
    }
}

} // namespace qvsys
