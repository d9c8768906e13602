/*
 * Holds the state the console's subsystems share and fills it from files and the system's network
 * adapters. App() hands out the installed state, or a built-in one while none is installed. The
 * program folder has to be right before LoadSettings runs, which resolves the install path against
 * it; the constructor starts with the folder of the running executable. Adapters are not read at
 * construction, so IsLocalMac returns false until LoadLocalAdapters has filled the list.
 */
#include "console/model/VQAppState.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include <pugixml.hpp>

#include "common/sys/NetAdapters.h"
#include "common/sys/Process.h"
#include "common/text/Gbk.h"
#include "common/text/TextCase.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/UserPrefs.h"
#include "console/model/XDb.h"
#include "common/text/XmlText.h"

namespace qvconsole {

namespace fs = std::filesystem;

namespace {

bool SameIdNoCase(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// A folder stored as program text, with either separator, as a path.
fs::path GbkFolderPath(const std::string& text)
{
    std::string utf8 = qvtext::GbkToUtf8Lossy(text);
    // The swap comes after the conversion because the second byte of a GBK character can itself be
    // 0x5C, the code of a backslash.
    for (char& c : utf8)
        if (c == '\\')
            c = '/';
    return fs::path(utf8);
}

} // namespace

// Nothing called from here may use App(): the built-in state is constructed inside that call, and
// entering it again before construction ends is undefined behaviour.
CVQAppState::CVQAppState()
    : m_pBranding(std::make_unique<TBranding>()), m_pUserPrefs(std::make_unique<TUserPrefs>()),
      m_pXDb(std::make_unique<CXDb>()), m_astrTagTypeNames(13)
{
    SetAppDir(qvsys::CurrentExeFolder());
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    m_tmEventQueryFrom = m_tmOpLogQueryFrom = now - 86400;
    m_tmEventQueryTo = m_tmOpLogQueryTo = now;
    m_astrTagTypeNames[11] = "???";
}

// Defined here, where CXDb and TUserPrefs are complete types; the header only declares them, and
// unique_ptr needs the full type to delete its object.
CVQAppState::~CVQAppState() = default;

void CVQAppState::SetAppDir(const fs::path& dir)
{
    m_strAppDir = dir;
    m_strDataRoot = dir / "AProject";
}

void CVQAppState::LoadSettings()
{
    pugi::xml_document doc;
    if (!doc.load_file((m_strAppDir / kSettingsFileName).c_str(), pugi::parse_default, pugi::encoding_utf8))
        return;
    const pugi::xml_node root = doc.child("root");
    m_strInstallPathRaw = root.attribute("corvletinstallpath").value();
    m_nNaviMaxLeaves = std::atoi(root.attribute("navi_maxleaves").value());
    m_nExitRemember = std::atoi(root.attribute("exit_remem").value());
    m_nExitType = std::atoi(root.attribute("exit_type").value());
    // A missing or non-numeric attribute reads as 0 and so ends up as 128, as does 2000; 32 and
    // 1024 themselves are accepted.
    if (m_nNaviMaxLeaves < 32 || m_nNaviMaxLeaves > 1024)
        m_nNaviMaxLeaves = 128;
    m_strInstallPath = ResolveInstallPath(m_strAppDir, m_strInstallPathRaw);
    // AES-128 takes a 16-byte key, so a text of another length leaves the present key in force.
    const std::string key = root.attribute("recentkey").value();
    if (key.size() == 16)
        m_strRecentKey = key;
}

fs::path CVQAppState::ResolveInstallPath(const fs::path& appDir, const std::string& raw)
{
    const fs::path path = GbkFolderPath(raw);
    // An empty text gives the program folder itself.
    return path.is_absolute() ? path : appDir / path;
}

void CVQAppState::SaveSettings() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    // The text is written as it was read, not as the resolved path, so a relative folder stays
    // relative to the program.
    root.append_attribute("corvletinstallpath").set_value(m_strInstallPathRaw.c_str());
    root.append_attribute("navi_maxleaves").set_value(m_nNaviMaxLeaves);
    root.append_attribute("exit_remem").set_value(m_nExitRemember);
    root.append_attribute("exit_type").set_value(m_nExitType);
    if (m_strRecentKey != kDefaultRecentKey)
        root.append_attribute("recentkey").set_value(m_strRecentKey.c_str());
    WriteWholeFile(m_strAppDir / kSettingsFileName, qvtext::GbXmlText(doc));
}

int CVQAppState::LoadBranding(TBranding& branding, const fs::path& file)
{
    pugi::xml_document doc;
    if (!doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8))
        return -1;
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_node product = root.child("product");
    if (product) {
        branding.m_strProduct = product.attribute("name").value();
        branding.m_strVersion = product.attribute("ver").value();
        branding.m_strBuild = product.attribute("build").value();
        branding.m_strCopyright = product.attribute("copyright").value();
    }
    // When there is a product element, company is looked for only among the siblings after it.
    const pugi::xml_node company = product ? product.next_sibling("company") : root.child("company");
    if (company) {
        branding.m_strCompany = company.attribute("name").value();
        branding.m_strWeb = company.attribute("web").value();
        branding.m_strEmail = company.attribute("email").value();
        branding.m_strTel = company.attribute("tel").value();
        branding.m_strFax = company.attribute("fax").value();
        branding.m_strAddress = company.attribute("add").value();
        branding.m_strCode = company.attribute("code").value();
        branding.m_bLoaded = 1;
    }
    return 0;
}

void CVQAppState::LoadLocalAdapters()
{
    m_lstAdapters.clear();
    for (const auto& a : qvsys::ListNetAdapters()) {
        if (a.ipv4 == "0.0.0.0" || a.ipv4 == "127.0.0.1")
            continue;
        TLocalAdapter adapter;
        adapter.m_strDesc = a.name;
        adapter.m_strMac = a.mac;
        adapter.m_strIp = a.ipv4;
        m_lstAdapters.push_back(std::move(adapter));
    }
}

// The pointer leads into m_lstAdapters and must not be used after the next LoadLocalAdapters,
// which empties that list.
const TLocalAdapter* CVQAppState::FindLocalAdapter() const
{
    if (m_lstAdapters.empty())
        return nullptr;
    if (!m_strLocalIp.empty())
        for (const auto& a : m_lstAdapters)
            if (SameIdNoCase(a.m_strIp, m_strLocalIp))
                return &a;
    return &m_lstAdapters.front();
}

bool CVQAppState::IsLocalMac(const std::string& mac) const
{
    for (const auto& a : m_lstAdapters)
        if (SameIdNoCase(a.m_strMac, mac))
            return true;
    return false;
}

namespace {
std::atomic<CVQAppState*> g_installed{nullptr};
} // namespace

CVQAppState& App()
{
    if (CVQAppState* state = g_installed.load())
        return *state;
    static CVQAppState builtIn;
    return builtIn;
}

// An owner has to pass nullptr before destroying its installed state, or App() would go on handing
// out a reference to a dead object.
void InstallApp(CVQAppState* state)
{
    g_installed.store(state);
}

const std::string& LogTypeName(int type)
{
    static const std::string names[8] = {"其他", "系统", "安全", "维护", "硬件", "IO通讯", "IO控制", "客户端"};
    return names[(type >= 0 && type < 8) ? type : 0];
}

const std::string& LogSourceName(int source)
{
    static const std::string names[20] = {
        "", "采集服务", "转发服务", "级联服务", "透传服务", "隔离服务", "SWR模块", "IoGprs", "", "",
        "应用平台", "数据计算", "事件运算", "脚本服务", "逻辑事件", "触发器", "远程维护", "", "", ""};
    // Entries 17 to 19 are empty like entry 0, so stopping at 16 changes no result. Sources 8 and
    // 9 are in range but have empty names.
    return names[(source >= 0 && source <= 16) ? source : 0];
}

} // namespace qvconsole
