/*
 * Brings the console up and takes it down. InitInstance settles the single-instance question
 * before it touches files, then loads the branding, starts the wait thread, and builds and starts
 * the frame. ExitInstance stops the wait thread and returns the exit code, and the destructor
 * frees the windows and threads in a fixed order. Log and status calls go straight on to the
 * installed services.
 */
#include "console/shell/VQApp.h"

#include "common/sys/WindowRegistry.h"
#include "common/ui/MainWindowShow.h"
#include "console/fleet/FleetWnd.h"
#include "console/model/ConsoleServices.h"
#include "console/model/DSDriverLib.h"
#include "console/model/IoDriverLib.h"
#include "console/model/StagedUpdaterFiles.h"
#include "console/model/XUpdateBPatchTaskMgr.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/platform/ZTDbClient.h"
#include "console/platform/ZTLibThread.h"
#include "console/shell/MainFrame.h"
#include "console/shell/WaitIndicator.h"

#include <QCoreApplication>

namespace qvconsole {

CVQApp* g_pApp = nullptr;

CVQApp::CVQApp()
    : m_pZTDbClient(std::make_unique<::CZTDbClient>()),
      m_pPatchTaskMgr(std::make_unique<CXUpdateBPatchTaskMgr>()),
      m_pIoDriverLib(std::make_unique<TIoDriverLib>()),
      m_pDsDriverLib(std::make_unique<TDSDriverLib>()),
      m_startUp(kInstanceName, qvsys::kTagConsole)
{
    g_pApp = this;
    InstallApp(this);
}

CVQApp::~CVQApp()
{
    // The frame goes first: the services it installs may hold a plain pointer to the wait thread,
    // which must not be freed before them. All three go while this object is still installed as
    // the application.
    m_pFrame.reset();
    m_pRMClient.reset();
    m_pWaitThread.reset();
    InstallApp(nullptr);
    if (g_pApp == this)
        g_pApp = nullptr;
}

bool CVQApp::CheckSingleInstance()
{
    const bool first = m_startUp.CheckSingleInstance(m_strAppDir);
    m_strMainWndProp = m_startUp.MainWndProp();
    return first;
}

bool CVQApp::InitInstance()
{
    if (!CheckSingleInstance()) {
        m_nExitCode = 0;
        return false;
    }
    // A second instance has already returned, so the staged files are installed by the first one
    // alone.
    InstallStagedUpdaterFiles(m_strAppDir);
    m_pBranding = std::make_unique<TBranding>();
    LoadBranding(*m_pBranding, m_strAppDir / kBrandingFileName);

    m_pWaitThread = std::make_unique<CWaitThread>();
    m_pWaitThread->Start();

    m_pFrame = std::make_unique<CMainFrame>();
    const std::string title = ProductTitle();
    m_pFrame->SetTitle(title);
    qvui::ShowMaximized(*m_pFrame);
    m_pFrame->StartUp();
    return true;
}

int CVQApp::ExitInstance()
{
    // Still null when InitInstance ended at the instance check.
    if (m_pWaitThread) {
        m_pWaitThread->RequestStop();
        m_pWaitThread->Wait(CWaitThread::kStopWaitMs);
    }
    return m_nExitCode;
}

bool CVQApp::IsShutDown() const
{
    return !m_pFrame || m_pFrame->IsShutDown();
}

void CVQApp::EndOnSignal()
{
    if (m_pFrame)
        m_pFrame->Shutdown();
    else
        QCoreApplication::quit();
}

std::string CVQApp::ProductTitle() const
{
    // m_pBranding also exists when nothing was loaded into it, so the flag decides and not the
    // pointer.
    if (m_pBranding && m_pBranding->m_bLoaded)
        return m_pBranding->m_strProduct;
    return kDefaultTitle;
}

void CVQApp::WriteOperationRecord(const std::string& content, const std::string& sn, int level,
                                  const std::string& title)
{
    // Without a dispatcher window the record is dropped and the caller is not told.
    if (m_pRMClient)
        m_pRMClient->SendOperationRecord(content, sn, level, title);
}

void CVQApp::WriteCommLog(const std::string& module, const std::string& line, bool show)
{
    Services().WriteCommLog(module, line, show);
}

void CVQApp::PostWaitStatus(const std::string& text)
{
    Services().PostWaitStatus(text);
}

} // namespace qvconsole
