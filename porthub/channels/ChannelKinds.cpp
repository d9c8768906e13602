/*
 * Connects the program's shell to the windows and dialogs of the channel kinds. For a kind there
 * is a pair of makers: one builds a run window around a CModule, the other a modal settings
 * dialog, and RegisterChannelKinds enters the pairs in the shell's table under the module kind. It
 * first hands over the hooks through which the shell reaches the server monitor and the customer
 * plug-in. The makers cast the CModule without a check, so a table entry is right only if its kind
 * and its casts belong together.
 */
#include "porthub/channels/ChannelKinds.h"

#include "porthub/channels/customer/CustomerStartUp.h"
#include "porthub/channels/monitor/PServerMonitorWnd.h"
#include "porthub/channels/net/TCPClientMSRunWnd.h"
#include "porthub/channels/net/TCPClientRunWnd.h"
#include "porthub/channels/net/TCPClientSetDlg.h"
#include "porthub/channels/net/CanRunWnd.h"
#include "porthub/channels/net/CanSetDlg.h"
#include "porthub/channels/net/TCPPnPRunWnd.h"
#include "porthub/channels/net/UdpRunWnd.h"
#include "porthub/channels/net/UdpSetDlg.h"
#include "porthub/channels/net/TCPPnPSetDlg.h"
#include "porthub/channels/remote/PPClientRunWnd.h"
#include "porthub/channels/remote/PPClientSetDlg.h"
#include "porthub/channels/serial/SerialRunPnPWnd.h"
#include "porthub/channels/serial/SerialRunWnd.h"
#include "porthub/channels/serial/SerialSetDlg.h"
#include "porthub/core/model/ModulePPClient.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/model/ModuleCan.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleTCPClientMS.h"
#include "porthub/core/model/ModuleUdp.h"
#include "porthub/core/shell/MainFrame.h"
#include "porthub/core/shell/PortHubApp.h"
#include "porthub/core/shell/PortHubIni.h"
#include "porthub/core/shell/RunWndFactory.h"
#include "porthub/core/shell/ShellHooks.h"

#include <QDialog>

namespace qvporthub {

namespace {

// Takes the window by its concrete type, runs Create() and then hide() on it, and gives it back as
// an IChannelRunWnd. The caller becomes the owner of a finished but hidden window and decides when
// to show it.
template <class T>
std::unique_ptr<IChannelRunWnd> Created(std::unique_ptr<T> wnd)
{
    wnd->Create();
    wnd->hide();
    return wnd;
}

std::unique_ptr<IChannelRunWnd> MakeSerialRunWnd(CModule& module, QWidget*)
{
    // static_cast makes no run-time check: the module must really be a CModuleSerial, and the
    // entry under kModuleSerial is what promises that. The same holds for the other makers that
    // cast. The parent argument is ignored, so ownership lies with the returned pointer alone.
    return Created(std::make_unique<CSerialRunWnd>(static_cast<CModuleSerial&>(module)));
}

std::unique_ptr<IChannelRunWnd> MakeSerialRunPnPWnd(CModule& module, QWidget*)
{
    return Created(std::make_unique<CSerialRunPnPWnd>(static_cast<CModuleSerialPnP&>(module)));
}

std::unique_ptr<QDialog> MakeSerialSetDlg(CModule& module, QWidget* parent)
{
    // Complete unattended-start settings give the values (except in edition 1).
    const CPortHubState& app = PortHubApp();
    // A null result means there is no dialog to run for this module. With m_bEnabled set, edition
    // 0 gives null, while edition 1, which RunCustomerPlugins sets once a kind-1 plug-in has
    // supplied the start document, still gets the dialog.
    if (app.m_pAutoRun && app.m_pAutoRun->m_bEnabled && app.m_nEdition != 1)
        return nullptr;
    return std::make_unique<CSerialSetDlg>(0, &static_cast<CModuleSerial&>(module), parent);
}

std::unique_ptr<QDialog> MakeSerialSetPnPDlg(CModule& module, QWidget* parent)
{
    // The cast goes to CModuleSerial although the run window of the same kind takes a
    // CModuleSerialPnP, so the PnP module has to be a CModuleSerial as well. The unattended-start
    // settings are not looked at here: the dialog is built in either case.
    return std::make_unique<CSerialSetPnPDlg>(0, &static_cast<CModuleSerial&>(module), parent);
}

std::unique_ptr<IChannelRunWnd> MakeTCPPnPRunWnd(CModule& module, QWidget*)
{
    return Created(std::make_unique<CTCPPnPRunWnd>(static_cast<CModuleTCPPnP&>(module)));
}

std::unique_ptr<QDialog> MakeTCPPnPSetDlg(CModule& module, QWidget* parent)
{
    return std::make_unique<CTCPPnPSetDlg>(0, &static_cast<CModuleTCPPnP&>(module), parent);
}

std::unique_ptr<IChannelRunWnd> MakeTCPClientRunWnd(CModule& module, QWidget*)
{
    return Created(std::make_unique<CTCPClientRunWnd>(static_cast<CModuleTCPClient&>(module)));
}

std::unique_ptr<QDialog> MakeTCPClientSetDlg(CModule& module, QWidget* parent)
{
    // Complete unattended-start settings give the addresses and ports: an unattended start
    // must not wait on a dialog nobody answers.
    const CPortHubState& app = PortHubApp();
    // The edition plays no part here, unlike in MakeSerialSetDlg: enabled unattended-start
    // settings are enough to leave out the dialog.
    if (app.m_pAutoRun && app.m_pAutoRun->m_bEnabled)
        return nullptr;
    return std::make_unique<CTCPClientSetDlg>(0, static_cast<CModuleTCPClient&>(module), parent);
}

std::unique_ptr<IChannelRunWnd> MakeTCPClientMSRunWnd(CModule& module, QWidget*)
{
    return Created(std::make_unique<CTCPClientMSRunWnd>(static_cast<CModuleTCPClientMS&>(module)));
}

std::unique_ptr<QDialog> MakeTCPClientMSSetDlg(CModule& module, QWidget* parent)
{
    return std::make_unique<CTCPClientMSSetDlg>(0, static_cast<CModuleTCPClientMS&>(module), parent);
}

std::unique_ptr<IChannelRunWnd> MakeUdpRunWnd(CModule& module, QWidget*)
{
    return Created(std::make_unique<CUdpRunWnd>(static_cast<CModuleUdp&>(module)));
}

std::unique_ptr<QDialog> MakeUdpSetDlg(CModule& module, QWidget* parent)
{
    return std::make_unique<CUdpSetDlg>(0, static_cast<CModuleUdp&>(module), parent);
}

std::unique_ptr<IChannelRunWnd> MakeCanRunWnd(CModule& module, QWidget*)
{
    return Created(std::make_unique<CCanRunWnd>(static_cast<CModuleCan&>(module)));
}

std::unique_ptr<QDialog> MakeCanSetDlg(CModule& module, QWidget* parent)
{
    return std::make_unique<CCanSetDlg>(0, static_cast<CModuleCan&>(module), parent);
}

} // namespace

void RegisterChannelKinds()
{
    TShellHooks hooks;
    hooks.createServerMonitor = [](CMainFrame& frame) {
        // The frame owns it as its child; it clears the application's pointer when it goes.
        auto* monitor = new CPServerMonitorWnd(&frame);
        // The pointer is stored before Create() runs, so code reached from there already finds the
        // monitor through PortHubApp().
        PortHubApp().m_pServerMonitor = monitor;
        // The default code applies when ReadKey yields no value for the key in the ini file beside
        // the program.
        monitor->SetAccessCode(CPortHubIni::ReadKey(PortHubApp().m_strExeDir / CPortHubIni::kFileName, "Settings",
                                                    "MonitorAccessCode")
                                   .value_or(CPServerMonitorWnd::kDefaultAccessCode));
        monitor->Create();
        monitor->hide();
    };
    hooks.showServerMonitor = [] {
        // The pointer is null until createServerMonitor has run and again once the window has
        // gone; the hook then does nothing. The same test guards removeServers.
        if (CPServerMonitorWnd* monitor = PortHubApp().m_pServerMonitor)
            monitor->ShowMonitor();
    };
    hooks.removeServers = [] {
        if (CPServerMonitorWnd* monitor = PortHubApp().m_pServerMonitor)
            monitor->RemoveAllServers();
    };
    hooks.customerPlugins = &RunCustomerPlugins;
    hooks.customerExit = &CustomerExit;
    // The lambdas capture nothing and look up the application when called, so the hooks stay valid
    // after this function returns. The local copy is moved away and must not be used below.
    SetShellHooks(std::move(hooks));

    // One line per kind as its windows come: RegisterChannelKindUi(kind, {maker, dialog}).
    RegisterChannelKindUi(kModulePPClient, {[](CModule& module, QWidget*) -> std::unique_ptr<IChannelRunWnd> {
                                                // This window takes the plain CModule, so no cast is
                                                // needed here; the dialog maker below does cast.
                                                auto wnd = std::make_unique<CPPClientRunWnd>(module);
                                                wnd->Create();
                                                wnd->hide();
                                                return wnd;
                                            },
                                            [](CModule& module, QWidget* parent) -> std::unique_ptr<QDialog> {
                                                return std::make_unique<CPPClientSetDlg>(
                                                    false, static_cast<CModulePPClient&>(module), parent);
                                            }});
    // The order in the braces is run window first, settings dialog second. A new kind needs makers
    // whose casts fit the module class created under that kind.
    RegisterChannelKindUi(kModuleSerial, {MakeSerialRunWnd, MakeSerialSetDlg});
    RegisterChannelKindUi(kModuleSerialPnP, {MakeSerialRunPnPWnd, MakeSerialSetPnPDlg});
    RegisterChannelKindUi(kModuleTcpPnP, {MakeTCPPnPRunWnd, MakeTCPPnPSetDlg});
    RegisterChannelKindUi(kModuleTcpClient, {MakeTCPClientRunWnd, MakeTCPClientSetDlg});
    RegisterChannelKindUi(kModuleTcpClientMS, {MakeTCPClientMSRunWnd, MakeTCPClientMSSetDlg});
    RegisterChannelKindUi(kModuleUdp, {MakeUdpRunWnd, MakeUdpSetDlg});
    RegisterChannelKindUi(kModuleCan, {MakeCanRunWnd, MakeCanSetDlg});
}

} // namespace qvporthub
