/*
 * Keeps the state of one edge application and fills it from gateway documents. ParseTables and
 * ParseEvents each discard the old list first and then take over the usable entries, so a bad
 * document leaves an empty list. The configurator plug-in is found by the application's AID:
 * ConfigDllPath checks the name and the resolved location, LoadConfigDll loads the library and
 * looks up its entry, and FreeConfigDll undoes both.
 */
#include "console/devicewnd/EzApp.h"

#include "common/sys/Guid.h"
#include "common/sys/PlainName.h"
#include "common/sys/SharedLib.h"
#include "common/text/TextCase.h"
#include "console/devicewnd/BoxEzAppConsoleWnd.h"
#include "console/devicewnd/BoxEzAppDbWnd.h"
#include "console/devicewnd/DiagJson.h"
#include "console/devicewnd/EzAppEdit.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/VQAppState.h"

#include <atomic>
#include <system_error>

namespace qvconsole {

namespace {
// Ids start at 1 and are unique within the process until the 32-bit counter wraps. The atomic lets
// applications be created on several threads.
std::uint32_t NextId()
{
    static std::atomic<std::uint32_t> next{1};
    return next++;
}
} // namespace

TEzApp::TEzApp(CXBox* box)
    : m_nId(NextId()), m_strGuid(qvsys::NewGuidBracedText()), m_pBox(box),
      m_pEdit(std::make_unique<CEzAppEdit>(this)), m_pExtDb(std::make_unique<TEzAppExtDb>())
{
}

TEzApp::~TEzApp()
{
    // The plug-in goes first, while the editor object still exists. The order is spelled out
    // because the members alone would destroy m_pExtDb before m_pDbWnd, as it is declared later.
    FreeConfigDll();
    m_pDbWnd.reset();
    m_pExtDb.reset();
    m_pConsoleWnd.reset();
    m_pEdit.reset();
    m_vecTables.clear();
    m_lstEvents.clear();
}

TEzAppTable* TEzApp::FindTable(const std::string& name) const
{
    for (const auto& table : m_vecTables)
        if (qvtext::CompareNoCase(table->m_strName.c_str(), name.c_str()) == 0)
            return table.get();
    return nullptr;
}

void TEzApp::ParseTables(const std::string& json)
{
    // Table pointers obtained from FindTable, and their tags, are dangling from here on, even if
    // the new document turns out to be bad.
    m_vecTables.clear();
    const auto root = ParseJsonText(json);
    // The object test must come before the lookup by key, which JsonCpp allows only on an object
    // or null. A missing key then yields a null value, which the array test below turns away.
    if (!root || !root->isObject())
        return;
    const Json::Value& list = (*root)["tablst"];
    if (!list.isArray())
        return;
    for (const Json::Value& element : list) {
        if (!element.isObject())
            continue;
        const std::string name = JsonGetString(element, "nm");
        // Nameless tables are skipped, but repeated names are all kept; FindTable then returns the
        // first.
        if (name.empty())
            continue;
        auto table = std::make_unique<TEzAppTable>(this);
        table->m_strName = name;
        const Json::Value& tags = element["taglst"];
        if (tags.isArray()) {
            for (const Json::Value& t : tags) {
                if (!t.isObject())
                    continue;
                const std::string tagName = JsonGetString(t, "nm");
                if (tagName.empty())
                    continue;
                auto tag = std::make_unique<TEzAppTag>();
                // This back pointer stays valid when the table is moved into the vector: only the
                // unique_ptr moves, not the table itself.
                tag->m_pTable = table.get();
                tag->m_strName = tagName;
                tag->m_strLink = JsonGetString(t, "ln");
                table->m_vecTags.push_back(std::move(tag));
            }
        }
        m_vecTables.push_back(std::move(table));
    }
}

void TEzApp::ParseEvents(const std::string& json)
{
    m_lstEvents.clear();
    const auto root = ParseJsonText(json);
    if (!root || !root->isObject())
        return;
    const Json::Value& list = (*root)["elst"];
    if (!list.isArray())
        return;
    for (const Json::Value& e : list) {
        if (!e.isObject())
            continue;
        auto ev = std::make_unique<TEzAppEvent>();
        ev->m_nTime = JsonGetInt(e, "tss");
        // The field has 16 bits, enough for 0 to 999; larger values would not survive the cast.
        ev->m_nMs = static_cast<std::int16_t>(JsonGetInt(e, "tsm"));
        ev->m_nLevel = JsonGetInt(e, "ll");
        ev->m_strSource = JsonGetString(e, "src");
        ev->m_strReason = JsonGetString(e, "srr");
        ev->m_nTagType = JsonGetInt(e, "tid");
        ev->m_strTagName = JsonGetString(e, "tnm");
        ev->m_strTagLabel = JsonGetString(e, "tds");
        ev->m_nCv = JsonGetInt(e, "cv");
        ev->m_strContent = JsonGetString(e, "cn");
        ev->m_nVt = JsonGetInt(e, "vt");
        ev->m_strValue = JsonGetString(e, "val");
        m_lstEvents.push_back(std::move(ev));
    }
}

bool TEzApp::IsPlainAid(const std::string& aid)
{
    // Two dots in a row are refused anywhere, so "a..b" fails as well as "..".
    if (aid.empty() || aid.find("..") != std::string::npos)
        return false;
    for (const char c : aid) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> TEzApp::ConfigDllPath(const std::filesystem::path& install,
                                                           const std::string& aid)
{
    // The AID comes from the gateway: it may name a plug-in, never another place.
    if (install.empty() || !IsPlainAid(aid))
        return std::nullopt;
    const auto folder = qvsys::JoinPlainGbkName(install / "DsDrivers", aid);
    if (!folder)
        return std::nullopt;
    const auto file = qvsys::JoinPlainGbkName(*folder, aid + ".so");
    if (!file)
        return std::nullopt;
    // A link inside the folder could still lead out of it.
    std::error_code ec;
    // Both paths are resolved so that links are followed before they are compared.
    // weakly_canonical accepts a file that does not exist, so a missing plug-in only shows up when
    // LoadConfigDll tries to load it.
    const auto root = std::filesystem::weakly_canonical(install, ec);
    if (ec)
        return std::nullopt;
    const auto resolved = std::filesystem::weakly_canonical(*file, ec);
    if (ec)
        return std::nullopt;
    // With root /opt/app, a file resolved to /opt/other/x.so gives "../other/x.so" and is refused
    // because its first part is "..".
    const auto rel = resolved.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return std::nullopt;
    return resolved;
}

int TEzApp::LoadConfigDll()
{
    // The previous plug-in is dropped before anything can fail, so after a negative result none is
    // loaded.
    FreeConfigDll();
    const auto path = ConfigDllPath(App().m_strInstallPath, m_strAid);
    if (!path)
        return -1;
    auto lib = std::make_unique<qvsys::CSharedLib>();
    if (!lib->Load(*path))
        return -1;
    auto entry = lib->Function<PFN_DoConfig>("DoConfig");
    if (!entry)
        return -2; // the library goes with lib
    // The members are set only once both library and entry exist, so they never hold a library
    // without its entry.
    m_hConfigDll = std::move(lib);
    m_pfnDoConfig = entry;
    return 0;
}

void TEzApp::FreeConfigDll()
{
    // The entry points into the library, so it is cleared before the library goes.
    m_pfnDoConfig = nullptr;
    m_hConfigDll.reset();
}

bool TEzApp::IsConfigDllLoaded() const
{
    return m_hConfigDll && m_hConfigDll->IsLoaded() && m_pfnDoConfig;
}

} // namespace qvconsole
