#pragma once
// The computer's network adapters (the stand-in for the IP Helper adapter table): one entry
// per interface in the order the system lists them, with its hardware address and its first
// IPv4 address. An interface without IPv4 shows "0.0.0.0" and one without a hardware address
// all-zero MAC bytes, as the Windows table shows them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ifaddrs;

namespace qvsys {

struct TNetAdapter {
    std::string name;          // interface name ("eth0"); Linux keeps no description
    std::string mac;           // "%02X-%02X-%02X-%02X-%02X-%02X"
    std::string ipv4;          // dotted text of the first IPv4 address
};

// Lists the adapters now; empty when the system cannot tell.
std::vector<TNetAdapter> ListNetAdapters();
// The same from a getifaddrs list (what ListNetAdapters reads).
std::vector<TNetAdapter> NetAdaptersFrom(const ifaddrs* list);

// The first six bytes as MAC text; missing bytes count as zero.
std::string FormatMacText(const std::uint8_t* bytes, std::size_t count);

} // namespace qvsys
