// The firmware auto-upgrade replies (state list of 6302/6303, version list of 6305) against
// arbitrary bytes (first byte picks the reader): no crash, never more entries than the bytes
// could hold, no record after an error code, and the entry-by-entry reader gives what the
// list reader gives.
#include "console/fleet/AutoUpgradeReplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qvconsole;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    qvwire::TKMsg msg;
    msg.m_data.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    // An entry takes at least its SN's length word and its error code.
    const std::size_t most = msg.m_data.size() / 8;
    if (data[0] % 2 == 0) {
        const TAutoUpgradeStateReply all = ReadAutoUpgradeStateReply(msg);
        if (all.entries.size() > most)
            std::abort();
        std::string fw;
        std::size_t n = 0;
        const bool read = ReadAutoUpgradeStateReply(msg, fw, [&](const TAutoUpgradeEntry& e) {
            if (n >= all.entries.size() || all.entries[n].sn != e.sn || all.entries[n].word.state != e.word.state ||
                all.entries[n].info != e.info)
                std::abort();
            ++n;
        });
        if (read != all.hasServerFw || n != all.entries.size() || fw != all.serverFw)
            std::abort();
        for (const TAutoUpgradeEntry& e : all.entries) {
            if (e.word.state < -32768 || e.word.state > 32767 || e.word.allow < 0 || e.word.allow > 65535)
                std::abort();
            // A gateway with an error code carries no record, not the previous gateway's.
            if (e.error != 0 && (!e.fw.empty() || !e.file.empty() || e.word.allow != 0 || e.push != 0))
                std::abort();
        }
    } else {
        const TAutoUpgradeListReply list = ReadAutoUpgradeListReply(msg);
        if (list.entries.size() > most)
            std::abort();
    }
    return 0;
}
