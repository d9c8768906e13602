/*
 * Holds the program together from the instance check to the ordered teardown. InitInstance checks
 * for an earlier instance, then makes the frame and hands it the rest of the start-up. The
 * platform session and the hub socket are made later on request; each has an owning pointer here
 * and a raw pointer in the shared state, which must be cleared when the object goes. ReportEvent
 * uses the session's raw pointer and drops the record while nobody is logged on.
 */
#include "porthub/core/shell/PortHubApp.h"

#include "common/sys/Process.h"
#include "common/sys/VirtualSerial.h"
#include "common/sys/WindowRegistry.h"
#include "common/text/TextCase.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "common/wire/UxRecord.h"
#include "porthub/core/links/JHubSocket.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/AutoRunning.h"
#include "porthub/core/shell/MainFrame.h"

#include <QCoreApplication>

namespace qvporthub {

namespace {

CPortHubApp* g_pApp = nullptr;

constexpr int kRecordArchiveSize = 65536;

} // namespace

CPortHubApp* ThePortHubApp()
{
    return g_pApp;
}

CPortHubApp::CPortHubApp() : m_startUp(kInstanceName, qvsys::kTagPortHub)
{
    SetExeDir(qvsys::CurrentExeFolder());
    g_pApp = this;
    // Makes the shared state reachable through PortHubApp() as well; the destructor withdraws both
    // pointers.
    InstallPortHubApp(this);
}

CPortHubApp::~CPortHubApp()
{
    // The frame's windows and the quit link's worker go before the session they use.
    m_pFrame.reset();
    // The channels are gone: their ports and links go with the layer.
    qvsys::FtVspcApiClose();
    // The shared pointer is cleared before its socket is destroyed, so it never points to a dead
    // object.
    m_pHubSocket = nullptr;
    m_pHub.reset();
    if (m_pDaemonLink)
        m_pDaemonLink->Stop();
    // The session is shut down before it is destroyed, and only after the frame and the hub socket
    // are gone.
    if (m_pRMClient) {
        m_pRMClient->Shutdown();
        m_pRMClient.reset();
    }
    m_pRMClientWnd = nullptr;
    InstallPortHubApp(nullptr);
    if (g_pApp == this)
        g_pApp = nullptr;
}

void CPortHubApp::SetCommandLine(const std::string& line, const std::string& handedPassword)
{
    std::string trimmed = qvtext::TrimStdString(line);
    // The length test is on the whole command line, as the program receives it.
    const bool longEnough = line.size() + handedPassword.size() >= CAutoRunning::kMinLaunchLineLength;
    m_strLaunchLine = longEnough ? trimmed : std::string();
    m_strHandedPassword = handedPassword;
}

bool CPortHubApp::CheckSingleInstance()
{
    // The window property is read after the check and copied for a first and a second instance
    // alike.
    const bool first = m_startUp.CheckSingleInstance(m_strExeDir);
    m_strMainWndProp = m_startUp.MainWndProp();
    return first;
}

bool CPortHubApp::InitInstance()
{
    if (!CheckSingleInstance())
        return false;
    // The program needs no administrator rights here: its ports are pseudo-terminals and
    // sockets above 1023, so it does not ask to be elevated.
    m_pFrame = std::make_unique<CMainFrame>();
    m_pFrame->show();
    m_pFrame->StartUp();
    return true;
}

int CPortHubApp::ExitInstance()
{
    // Destroys the frame before the exit code is read; the destructor's own reset then has nothing
    // left to do.
    m_pFrame.reset();
    return ExitCode();
}

bool CPortHubApp::IsShutDown() const
{
    // No frame counts as shut down, so this is also true before InitInstance and after
    // ExitInstance.
    return !m_pFrame || m_pFrame->IsShutDown();
}

void CPortHubApp::EndOnSignal()
{
    if (m_pFrame)
        m_pFrame->Shutdown();
    else
        QCoreApplication::quit();
}

CRMClientWnd& CPortHubApp::CreateRMClient()
{
    if (!m_pRMClient) {
        m_pRMClient = std::make_unique<CRMClientWnd>();
        m_pRMClient->Create();
        m_pRMClientWnd = m_pRMClient.get();
    }
    return *m_pRMClient;
}

int CPortHubApp::OpenHubSocket()
{
    // Edition 2 uses the host of the first listed server; with an empty list, or in another
    // edition, the platform host stays.
    std::string host = m_platformServer.m_strHost;
    if (m_nEdition == 2 && !ServerList().empty())
        host = ServerList().front()->m_strHost;
    if (!m_pHub)
        m_pHub = std::make_unique<CJHubSocket>();
    // The result arrives by one of two ways: at once as the return value, or through the callback
    // after a name lookup. Both end in HubSocketOpened.
    const int opened = m_pHub->Open(host, m_nPnPPort, [this](int result) { HubSocketOpened(result); });
    if (opened != CJHubSocket::kLookingUp)
        HubSocketOpened(opened);
    return opened;
}

void CPortHubApp::HubSocketOpened(int result)
{
    if (result != 0) {
        // A failed socket is discarded, so the next OpenHubSocket starts with a new one.
        m_pHub.reset();
        m_pHubSocket = nullptr;
        return;
    }
    m_pHubSocket = m_pHub.get();
}

void CPortHubApp::InitVspc()
{
    m_bVspcReady = qvsys::FtVspcApiInitA() != 0 ? 1 : 0;
}

void CPortHubApp::ReportEvent(const std::string& sn, std::int32_t level, const std::string& title,
                              const std::string& content, const char* info, const char* name,
                              const char* desc)
{
    if (!m_pRMClientWnd || !m_pRMClientWnd->m_bLoggedOn)
        return;
    qvwire::TUxRecord record;
    record.m_strAccount = m_strUser;
    record.m_nModule = 1;
    record.m_nType = 0;
    record.m_nLevel = level;
    record.m_strSN = sn;
    record.m_strTitle = title;
    record.m_strContent = content;
    // A std::string must not be assigned a null pointer, so absent texts keep the record's
    // default.
    if (name)
        record.m_strName = name;
    if (desc)
        record.m_strDesc = desc;
    if (info)
        record.m_strInfo = info;
    qvwire::CBinArchive ar(kRecordArchiveSize);
    // The integer 1 stands ahead of the record in the archive, so this order is part of the
    // message layout.
    ar.WriteInt32(1);
    record.Store(ar);
    m_pRMClientWnd->SendKMsg(m_strEnt, qvwire::KMSG_OPLOG_WRITE, 0, 0, std::string(), ar.Buffer(),
                             ar.Length());
}

} // namespace qvporthub
