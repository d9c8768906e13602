// The readers of the administration reply bodies against arbitrary bytes (first byte picks
// the reader): no crash, and never more records than the bytes could hold.
#include "console/fleet/ASXRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qvconsole;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Body body(data + 1, data + size);
    std::size_t records = 0;
    switch (data[0] % 9) {
    case 0: {
        std::int32_t options = 0;
        TASXMap<CASXEnt> apps;
        DecodeAppList(body, options, apps);
        records = apps.size();
        break;
    }
    case 1: {
        TASXMap<CASXBox> boxes;
        DecodeRootAssigned(body, data[0] & 0x80 ? 1 : 0, boxes);
        records = boxes.size();
        break;
    }
    case 2: {
        std::list<TASXOpLog> log;
        DecodeOpLog(body, log);
        records = log.size();
        break;
    }
    case 3: {
        TASXMap<CASXUser> users;
        DecodeUserList(body, users);
        records = users.size();
        break;
    }
    case 4: {
        TASXMap<CASXUserBox> boxes;
        DecodeUserBoxes(body, boxes);
        records = boxes.size();
        break;
    }
    case 5: {
        TASXMap<CASXUserBox> boxes;
        std::vector<std::string> accounts;
        DecodeShareList(body, boxes, accounts);
        records = boxes.size() + accounts.size();
        break;
    }
    case 6: {
        std::vector<TASXT3Entry> entries;
        DecodeT3Info(body, entries);
        records = entries.size();
        break;
    }
    case 7: {
        TASXAppCfg cfg;
        DecodeAppCfg(body, cfg);
        break;
    }
    default: {
        TASXUserCfg cfg;
        DecodeUserCfg(body, cfg);
        break;
    }
    }
    // Every record takes at least four bytes (its key's length).
    if (records * 4 > body.size())
        std::abort();
    return 0;
}
