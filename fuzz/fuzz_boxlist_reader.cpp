// The box list's readers of outside bytes: the platform's device-list reply (plain or packed)
// merged into a list, a gateway description and real-time value block, and the contents of
// "_boxlist.xml" and "recent.dat". The first byte picks the reader. Besides not crashing,
// the list must keep its invariants: every gateway found by its own SN, and a reply that
// fails to read leaves the list as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/wire/BinArchive.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/ReplyBody.h"
#include "console/model/UserPrefs.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"

using namespace qvconsole;

namespace {

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("qv_fuzz_boxlist_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p / "app");
        std::filesystem::create_directories(p / "work");
        App().SetAppDir(p / "app");
        App().m_strWorkDir = p / "work";
        TLocalAdapter adapter;
        adapter.m_strMac = "00-11-22-33-44-55";
        App().m_lstAdapters = {adapter};
        return p;
    }();
    return folder;
}

void CheckInvariants(const CXDb& db)
{
    for (const auto& box : db.Boxes())
        if (db.FindBox(box->m_strSN) != box.get())
            std::abort();
}

std::vector<std::string> Sns(const CXDb& db)
{
    std::vector<std::string> out;
    for (const auto& box : db.Boxes())
        out.push_back(box->m_strSN);
    return out;
}

void MergeReply(std::string_view body)
{
    CXDb db;
    {
        // A first, well-formed list to be kept when the fuzzed reply is refused.
        qvwire::CBinArchive seed(1024);
        seed.WriteInt32(1);
        seed.WriteInt32(1);
        seed.WriteString("KEEP");
        for (int i = 0; i < 3; ++i)
            seed.WriteInt32(i);
        for (int i = 0; i < 9; ++i)
            seed.WriteString("");
        qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, seed.Buffer(), seed.Length());
        std::vector<std::string> sns;
        db.MergeBoxList(in, sns);
    }
    const auto before = Sns(db);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    std::vector<std::string> sns;
    if (db.MergeBoxList(ar, sns) != 0 && (Sns(db) != before || db.m_nVer != 1))
        std::abort();
    CheckInvariants(db);
    for (const auto& box : db.Boxes()) {
        box->m_strDescJson = "{\"devices\":[{\"sn\":\"" + box->m_strSN + "\"}]}";
        box->LoadDescription();
    }
    db.SaveBoxList();
    CXDb back;
    back.LoadBoxList();
    CheckInvariants(back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = Folder();
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 6) {
    case 0:
        MergeReply(rest);
        break;
    case 1:
        if (auto body = UnpackReplyBody(1, rest))
            MergeReply(*body);
        break;
    case 2: {
        WriteWholeFile(folder / "work" / CXDb::kBoxListFileName, rest);
        CXDb db;
        db.LoadBoxList();
        CheckInvariants(db);
        break;
    }
    case 3: {
        WriteWholeFile(folder / "app" / TUserPrefs::kRecentFileName, rest);
        TUserPrefs prefs;
        prefs.LoadRecent();
        break;
    }
    case 4: {
        // The plain text of recent.dat, encrypted with the key: reaches the XML reader.
        WriteWholeFile(folder / "app" / TUserPrefs::kRecentFileName,
                       TUserPrefs::EncryptRecent(rest, App().m_strRecentKey));
        TUserPrefs prefs;
        prefs.LoadRecent();
        break;
    }
    default: {
        CXDb db;
        CXBox box(&db);
        box.m_strSN = "GW";
        box.m_strDescJson = std::string(rest);
        box.LoadDescription();
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, rest.data(), static_cast<int>(rest.size()));
        box.ReadRealtimeValues(ar);
        break;
    }
    }
    return 0;
}
