/*
 * Folds the system's interface list, where an interface appears once per address, into one entry
 * per name. ListNetAdapters owns the list and frees it after NetAdaptersFrom has copied what it
 * needs into strings. FormatMacText supplies both the real hardware addresses and the all-zero
 * default.
 */
#include "common/sys/NetAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace qvsys {

std::string FormatMacText(const std::uint8_t* bytes, std::size_t count)
{
    // Zero-filled, so a short address is padded: the bytes AB CD alone give "AB-CD-00-00-00-00".
    std::uint8_t b[6] = {};
    if (bytes)
        std::memcpy(b, bytes, count < 6 ? count : 6);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return buf;
}

std::vector<TNetAdapter> NetAdaptersFrom(const ifaddrs* list)
{
    std::vector<TNetAdapter> out;
    // Grows in step with out; a set flag keeps the first IPv4 address when later nodes carry more.
    std::vector<bool> hasIpv4;
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name)
            continue;
        std::size_t i = 0;
        while (i < out.size() && out[i].name != it->ifa_name)
            ++i;
        // Added before the address is looked at, so an interface with a null address is still
        // listed with its defaults.
        if (i == out.size()) {
            out.push_back(TNetAdapter{it->ifa_name, FormatMacText(nullptr, 0), "0.0.0.0"});
            hasIpv4.push_back(false);
        }
        const sockaddr* sa = it->ifa_addr;
        if (!sa)
            continue;
        if (sa->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(sa);
            // sll_halen may be larger than the sll_addr array, so the length is capped before
            // reading.
            std::size_t n = ll->sll_halen;
            if (n > sizeof ll->sll_addr)
                n = sizeof ll->sll_addr;
            out[i].mac = FormatMacText(ll->sll_addr, n);
        } else if (sa->sa_family == AF_INET && !hasIpv4[i]) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
                out[i].ipv4 = text;
                hasIpv4[i] = true;
            }
        }
    }
    return out;
}

std::vector<TNetAdapter> ListNetAdapters()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::vector<TNetAdapter> out = NetAdaptersFrom(list);
    freeifaddrs(list);
    return out;
}

} // namespace qvsys
