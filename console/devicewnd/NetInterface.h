#pragma once
// TNetInterface: one network interface of a gateway as its console reports it, and the
// JSON texts of the console page (members in the order the gateway expects, no blanks).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvconsole {

struct TNetInterface {
    std::string name;
    std::string device;
    std::string prot;   // "static" or "dhcp"
    std::string ip, mask, gw;
    std::string dns1, dns2;
};

// {"cmd":"read"}
std::string ShellReadJson();
// {"cmd":"write","misc":{"rtv_with_almstate":0|1}}
std::string ShellWriteJson(int almState);
// {"cmd":"set","interface":[{"name",...,"gw","dns":[dns1,dns2]}]}
std::string ShellChangeJson(const TNetInterface& nic);

// Why an interface reply gave no list.
enum class NetReplyError { None, NotJson, NoInterface, InterfaceNotArray };
// The interfaces of a 50052 reply's data; elements without "name" or "ip" are skipped.
std::vector<TNetInterface> ParseNetworkReply(std::string_view data, NetReplyError* error = nullptr);

// The state text of a 50054 reply; almState gets "rtv_with_almstate" when the reply is
// well formed and holds it as an integer, else stays as it was.
std::string ParamsReplyText(std::string_view data, int& almState, bool& hasAlmState);

} // namespace qvconsole
