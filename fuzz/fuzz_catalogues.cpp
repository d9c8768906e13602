// The driver catalogues' and the upgrade task list's XML readers on arbitrary bytes. The
// first byte picks the file the rest becomes. Besides not crashing: every catalogue driver
// sits in exactly one group whose name matches its category (case ignored), and a task list
// read back from its own saved text gives the same text again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/text/TextCase.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/DSDriverLib.h"
#include "console/model/IoDriverLib.h"
#include "console/model/XUpdateBPatchTaskMgr.h"

namespace fs = std::filesystem;
using namespace qvconsole;

namespace {

const fs::path& Folder()
{
    static const fs::path folder = [] {
        const fs::path p = fs::temp_directory_path() / ("qv_fuzz_catalogues_" + std::to_string(::getpid()));
        fs::create_directories(p / "IoDrivers" / "A");
        fs::create_directories(p / "IoDrivers" / "B");
        fs::create_directories(p / "DsDrivers" / "A");
        // A fixed, good second driver so the fuzzed one shares the catalogue with another.
        WriteWholeFile(p / "IoDrivers" / "B" / "IoDriver.xml", "<iodriver cate=\"plc\" desc=\"b\"/>");
        return p;
    }();
    return folder;
}

template <class Lib>
void CheckGroups(const Lib& lib)
{
    std::size_t grouped = 0;
    for (const auto& g : lib.m_pGroups) {
        for (const auto* d : g->m_lstDrivers) {
            if (qvtext::CompareNoCase(d->m_strCate.c_str(), g->m_strName.c_str()) != 0)
                std::abort();
            ++grouped;
        }
    }
    if (grouped != lib.m_pDrivers.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path& folder = Folder();
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
    case 1: {
        const char* name = data[0] % 4 == 0 ? "A/IoDriver.xml" : "Cates.xml";
        fs::remove(folder / "IoDrivers" / "A" / "IoDriver.xml");
        fs::remove(folder / "IoDrivers" / "Cates.xml");
        WriteWholeFile(folder / "IoDrivers" / name, rest);
        TIoDriverLib lib;
        const int rc = lib.Load(folder / "IoDrivers");
        if (rc != 0 || lib.m_pDrivers.empty())
            std::abort();   // the fixed driver B is always there
        CheckGroups(lib);
        break;
    }
    case 2: {
        WriteWholeFile(folder / "DsDrivers" / "A" / "DsDriver.xml", rest);
        TDSDriverLib lib;
        const int rc = lib.Load(folder / "DsDrivers");
        if ((rc == 0) != !lib.m_pDrivers.empty())
            std::abort();
        CheckGroups(lib);
        break;
    }
    default: {
        CXUpdateBPatchTaskMgr mgr;
        if (!mgr.FromXml(rest))
            break;
        const std::string saved = mgr.ToXml();
        CXUpdateBPatchTaskMgr back;
        if (!back.FromXml(saved) || back.m_lstTasks.size() != mgr.m_lstTasks.size() ||
            back.ToXml() != saved)
            std::abort();
        break;
    }
    }
    return 0;
}
