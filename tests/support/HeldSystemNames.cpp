// The test name service (CHeldNames) in front of the system's getaddrinfo, for the suites whose
// libraries look names up themselves (libcurl): while a CHeldNames lives, a name is answered,
// and held, as its table says; a numeric host, or any lookup while none lives, goes to the
// system's own. Linked only into those suites, as qv_heldsystemnames.
#include "tests/support/HeldNames.h"

#include "common/sys/NameLookup.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>

extern "C" int getaddrinfo(const char* __restrict node, const char* __restrict service,
                           const addrinfo* __restrict hints, addrinfo** __restrict result)
{
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!system)
        return EAI_SYSTEM;
    const qvsys::NameResolver held = qvtest::HeldNamesResolver();
    in_addr address{};
    in6_addr address6{};
    if (!held || !node || qvsys::ParseDottedIpv4(node, address) || ::inet_pton(AF_INET6, node, &address6) == 1)
        return system(node, service, hints, result);
    if (!held(node, address))
        return EAI_NONAME;
    // The address found, in the list the system makes of a numeric host.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return system(text, service, hints, result);
}
