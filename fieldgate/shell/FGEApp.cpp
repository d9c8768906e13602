/*
 * Takes the program from start to exit around one main window and holds the state that window
 * shares with the relay. InitInstance refuses a second instance, then creates, shows and starts
 * the window, and ExitInstance destroys it. LoadIni and SaveIni move the settings between file and
 * memory. Log lines and relay notices are queued here, and a posted message tells the window to
 * fetch them.
 */
#include "fieldgate/shell/FGEApp.h"

#include "fieldgate/shell/MainFrame.h"

#include "common/sys/WindowRegistry.h"
#include "common/text/ProfileFile.h"

#include <pugixml.hpp>
#include <QCoreApplication>

namespace qvfieldgate {

namespace {
constexpr const char* kSection = "Logon";
} // namespace

CFGEApp::CFGEApp(std::filesystem::path exeFolder, std::uint16_t watchdogPort, std::uint16_t searchDevicePort)
    : daemon(kBaseName, watchdogPort), m_exeFolder(std::move(exeFolder)), m_searchDevicePort(searchDevicePort),
      m_startUp(kInstanceName, qvsys::kTagFieldGate)
{
}

CFGEApp::~CFGEApp()
{
    // The window holds a reference to this object, so it goes while the relay still exists. After
    // ExitInstance this reset does nothing.
    m_pFrame.reset();
    if (relay)
        relay->Stop();
}

bool CFGEApp::CheckSingleInstance()
{
    // The object's name does not depend on the folder: a start from another folder also
    // ends, finding no window of its own to bring forward.
    return m_startUp.CheckSingleInstance(m_exeFolder);
}

bool CFGEApp::InitInstance()
{
    if (!CheckSingleInstance())
        return false;
    m_pFrame = std::make_unique<CMainFrame>(*this, m_searchDevicePort);
    // m_pFrame is already set when StartUp runs, so IsShutDown and EndOnSignal can reach the
    // window during it.
    m_pFrame->showMaximized();
    m_pFrame->StartUp();
    return true;
}

bool CFGEApp::IsShutDown() const
{
    // No window counts as shut down, which holds before InitInstance, after a refused second
    // instance and after ExitInstance.
    return !m_pFrame || m_pFrame->IsShutDown();
}

void CFGEApp::EndOnSignal()
{
    if (m_pFrame)
        m_pFrame->Shutdown();
    else
        QCoreApplication::quit();
}

int CFGEApp::ExitInstance()
{
    m_pFrame.reset();
    return ExitCode();
}

void CFGEApp::LoadIni()
{
    qvtext::CProfileFile ini(IniFile());
    ini.Load();
    TFieldGateSettings d;
    // Values are gathered in a local copy so the lock isn't held while the file is read; d
    // supplies the default for each missing key.
    TFieldGateSettings s;
    s.plat = ini.GetInt(kSection, "Plat", d.plat);
    if (s.plat != 0 && s.plat != 1)
        s.plat = 0;
    s.ipAddr = ini.GetString(kSection, "IpAddr", d.ipAddr);
    s.ipPortRM = ini.GetInt(kSection, "IpPortRM", d.ipPortRM);
    s.ent = ini.GetString(kSection, "Ent", d.ent);
    s.user = ini.GetString(kSection, "User", d.user);
    s.ipAddrRx = ini.GetString(kSection, "IpAddrRx", d.ipAddrRx);
    s.ipPortRx = ini.GetInt(kSection, "IpPortRx", d.ipPortRx);
    s.localListenPort = ini.GetInt(kSection, "LocalListenPort", d.localListenPort);
    s.localSearchPort = ini.GetInt(kSection, "LocalSearchPort", d.localSearchPort);
    std::lock_guard<std::mutex> guard(m_lock);
    // The whole struct is replaced, so logonKey, which is not read above, returns to its default.
    settings = s;
}

bool CFGEApp::SaveIni() const
{
    qvtext::CProfileFile ini(IniFile());
    ini.Load();
    TFieldGateSettings s;
    {
        // Copied under the lock, then written without it, so a slow disk doesn't hold up
        // AccessServer or the notice queue.
        std::lock_guard<std::mutex> guard(m_lock);
        s = settings;
    }
    ini.SetInt(kSection, "Plat", s.plat);
    ini.SetString(kSection, "IpAddr", s.ipAddr);
    ini.SetInt(kSection, "IpPortRM", s.ipPortRM);
    ini.SetString(kSection, "IpAddrRx", s.ipAddrRx);
    ini.SetInt(kSection, "IpPortRx", s.ipPortRx);
    ini.SetString(kSection, "Ent", s.ent);
    ini.SetString(kSection, "User", s.user);
    ini.SetInt(kSection, "LocalListenPort", s.localListenPort);
    ini.SetInt(kSection, "LocalSearchPort", s.localSearchPort);
    return ini.Save();
}

bool CFGEApp::LoadAutoStart()
{
    pugi::xml_document doc;
    const auto file = m_exeFolder / kStartFile;
    // On either failure autostart keeps its earlier values. A missing attribute reads as 0 or an
    // empty string.
    if (!doc.load_file(file.c_str(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    const pugi::xml_node root = doc.child("root");
    if (!root)
        return false;
    autostart.autohub = root.attribute("autohub").as_int(0);
    autostart.ent = root.attribute("ent").as_string();
    autostart.user = root.attribute("user").as_string();
    autostart.psw = root.attribute("psw").as_string();
    autostart.starthide = root.attribute("starthide").as_int(0);
    return true;
}

void CFGEApp::AddLog(int level, const std::string& source, const std::string& text)
{
    // The line is queued before the flag is tested: if a drain has just cleared the flag, this
    // call posts again, so the line isn't stranded.
    logs.Push(qvsys::TLogItem::Make(source, text, level));
    // The window drains the whole queue on one message: a busy relay posts one a batch.
    if (m_logPosted.exchange(true))
        return;
    if (const auto wnd = m_mainWnd.load())
        qvsys::PostMsg(wnd, WM_BRIDGE_LOG);
}

void CFGEApp::PushRxNotify(std::unique_ptr<TRxSocketHMNotify> record)
{
    {
        // The lock covers only the queue and is released before posting. Unlike log lines, each
        // notice posts its own message.
        std::lock_guard<std::mutex> guard(m_lock);
        m_notices.push_back(std::move(record));
    }
    if (const auto wnd = m_mainWnd.load())
        qvsys::PostMsg(wnd, WM_RX_NOTIFY);
}

std::unique_ptr<TRxSocketHMNotify> CFGEApp::PopRxNotify()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Null means the queue is empty; otherwise the oldest notice passes to the caller.
    if (m_notices.empty())
        return nullptr;
    auto r = std::move(m_notices.front());
    m_notices.pop_front();
    return r;
}

void CFGEApp::AccessServer(std::string& host, int& port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // With ipAddrRx empty and ipAddr "a.example", host becomes "a.example"; the port is ipPortRx
    // in both cases.
    host = settings.ipAddrRx.empty() ? settings.ipAddr : settings.ipAddrRx;
    port = settings.ipPortRx;
}

void CFGEApp::SendKeepAlive(int value) { daemon.SendKeepAlive(static_cast<std::uint32_t>(value)); }

} // namespace qvfieldgate
