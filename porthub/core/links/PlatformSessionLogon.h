#pragma once
// The logon side of the platform session: the logon JSON the port-mapping program seals
// ("ckind" 4), and the programming-server list the platform sends back in its logon reply:
//
//   <root><proghub><node nm=".." addr=".." addrgw=".." port=".." portts=".."/>...</proghub></root>
#include "porthub/core/codec/ProgServer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvporthub {

class PlatformSessionLogon {
public:
    static constexpr std::int32_t kClientKind = 4;

    struct Customer {
        std::string sn, user, token;
    };

    // The compact JSON (keys ascending, one line feed at the end). The "kelmaro" object is
    // present only when customer is given (edition 2), even with empty values.
    static std::string BuildJson(const std::string& ent, const std::string& user,
                                 const std::string& password,
                                 const std::optional<Customer>& customer);

    // Appends every node of root > proghub to servers when servers is empty; a list that
    // already holds servers stays as it is. Returns how many were appended.
    static int ReadProgServers(const std::string& xml, std::vector<TProgServer>& servers);
};

} // namespace qvporthub
