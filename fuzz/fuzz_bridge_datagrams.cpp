// The bridge's datagram readers and search.xml: the first byte picks the reader, the rest is
// a DaemonFrame, a SearchFrame (with the 883 status payload read as the search window reads
// it) or the text of search.xml. A frame that is accepted is written again and must read back
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "common/wire/BinArchive.h"
#include "fieldgate/bridge/DaemonFrame.h"
#include "fieldgate/bridge/SearchDeviceList.h"
#include "fieldgate/bridge/SearchFrame.h"

using namespace qvfieldgate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t pick = data[0] % 3;
    ++data;
    --size;
    if (pick == 0) {
        if (auto msg = ParseDaemonFrame(data, size)) {
            const auto again = BuildDaemonFrame(msg->type, msg->value, msg->payload.data(), msg->payload.size());
            auto back = ParseDaemonFrame(again.data(), again.size());
            if (!back || back->payload != msg->payload || back->type != msg->type)
                std::abort();
        }
    } else if (pick == 1) {
        if (auto f = ParseSearchFrame(data, size)) {
            qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, f->payload.data(), static_cast<int>(f->payload.size()));
            std::uint32_t u = 0;
            std::int32_t n = 0;
            std::string a, b;
            ar.ReadUInt32(u);
            ar.ReadString(a);
            ar.ReadInt32(n);
            ar.ReadString(b);
            const auto again = BuildSearchFrame(f->command, f->payload.data(), f->payload.size());
            auto back = ParseSearchFrame(again.data(), again.size());
            if (!back || back->payload != f->payload || back->command != f->command)
                std::abort();
        }
    } else {
        static const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("fuzz_search_" + std::to_string(::getpid()) + ".xml");
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                       static_cast<std::streamsize>(size));
        CSearchDeviceList list;
        list.Load(file);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        std::filesystem::remove(file.string() + ".bad", ec);
    }
    return 0;
}
