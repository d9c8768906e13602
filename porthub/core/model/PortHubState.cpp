/*
 * Builds, serves and tears down the process-wide state. The constructor creates the long-lived
 * objects and fills the option lists and default key; PortHubApp then hands out the installed
 * state or a built-in one. Server rotation uses two lists: one owns the servers, the other holds
 * plain pointers into it and is refilled when it runs empty.
 */
#include "porthub/core/model/PortHubState.h"

#include <algorithm>
#include <cstring>

#include "common/text/StringFormat.h"

namespace qvporthub {

namespace {

std::vector<TCompInfo> NumberList(std::initializer_list<std::int32_t> values)
{
    std::vector<TCompInfo> list;
    for (std::int32_t v : values)
        list.push_back({std::to_string(v), v});
    return list;
}

CPortHubState* g_installed = nullptr;

} // namespace

CPortHubState::CPortHubState()
    : m_pAutoRun(std::make_unique<CAutoRunning>()),
      m_pLogMgr(std::make_unique<qvsys::CQVLogMgr>()),
      m_pModuleMgr(std::make_unique<CModuleMgr>()),
      m_pDaemonLink(std::make_unique<DaemonQuitLink>()),
      m_pXDb(std::make_unique<CXDb>())
{
    SetScrambleKeyText(kDefaultScrambleKeyText);
    m_baudRates = NumberList({300, 600, 1200, 1800, 2400, 4800, 7200, 9600, 14400, 19200, 38400,
                              56000, 57600, 115200, 230400, 460800, 921600});
    m_dataBits = NumberList({4, 5, 6, 7, 8});
    // The values are codes, not the numbers shown: 1.5 stop bits is code 1 and 2 stop bits is code
    // 2.
    m_stopBits = {{"1", 0}, {"1.5", 1}, {"2", 2}};
    m_parities = {{"无", 0}, {"奇", 1}, {"偶", 2}, {"置1", 3}, {"置0", 4}};
}

CPortHubState::~CPortHubState()
{
    // The quit link's worker posts to the frame; it ends before anything else goes.
    if (m_pDaemonLink)
        m_pDaemonLink->Stop();
    ClearServerList();
    // Without this reset PortHubApp would go on returning a destroyed object. A state that is not
    // the installed one leaves the pointer alone.
    if (g_installed == this)
        g_installed = nullptr;
}

void CPortHubState::SetExeDir(const std::filesystem::path& dir)
{
    m_strExeDir = dir;
    m_strProjectDir = dir / kProjectFolder;
}

TServerAddr* CPortHubState::NextServer()
{
    if (m_nEdition != 2)
        return &m_platformServer;
    // With servers A and B the calls give A, B, A and so on. A server added in mid-round waits for
    // the next refill.
    if (m_serverQueue.empty())
        for (auto& server : m_serverList)
            m_serverQueue.push_back(server.get());
    if (m_serverQueue.empty())
        return nullptr;
    TServerAddr* next = m_serverQueue.front();
    m_serverQueue.pop_front();
    return next;
}

void CPortHubState::ClearServerList()
{
    // The queue points into the list, so it is emptied before the servers are deleted. Pointers
    // handed out earlier by NextServer end here too.
    m_serverQueue.clear();
    m_serverList.clear();
}

void CPortHubState::AddServer(const TServerAddr& server)
{
    m_serverList.push_back(std::make_unique<TServerAddr>(server));
}

void CPortHubState::SetScrambleKeyText(std::string_view text)
{
    // Zero-filling the full size first keeps the key at 16 bytes: a 5-byte text is followed by 11
    // zeros.
    m_scrambleKey.assign(kScrambleKeySize, 0);
    std::memcpy(m_scrambleKey.data(), text.data(), std::min(text.size(), kScrambleKeySize));
}

std::string CPortHubState::VersionText(std::uint32_t word)
{
    // The default word 0x00100001 has 1 in the lowest five bits and 1 from bit 20 up, which gives
    // 1.0.0.1.
    return qvtext::FormatStdString("%d.%d.%d.%d", static_cast<int>(word & 0x1F),
                                   static_cast<int>((word >> 5) & 0x1F),
                                   static_cast<int>((word >> 10) & 0x3FF),
                                   static_cast<int>((word >> 20) & 0xFFF));
}

CPortHubState& PortHubApp()
{
    // Constructed on the first call, even when another state is already installed.
    static CPortHubState builtIn;
    return g_installed ? *g_installed : builtIn;
}

void InstallPortHubApp(CPortHubState* state) { g_installed = state; }

} // namespace qvporthub
