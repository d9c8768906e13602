/*
 * Runs the customer plug-in step at program start and its closing call at exit. A kind-2 plug-in
 * leads through a logon dialog whose choices go into the unattended-start settings; a kind-1
 * plug-in may instead deliver a start document. Both steps use the one module object from
 * TheExStartModule, and the application's edition and logged-on flag carry the outcome from start
 * to exit.
 */
#include "porthub/channels/customer/CustomerStartUp.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "porthub/channels/customer/DlgLogonKelmaro.h"
#include "porthub/channels/customer/DlgLogonVelsor.h"
#include "porthub/channels/customer/ExStartModule.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/shell/MainFrame.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/PortHubApp.h"
#include "porthub/core/shell/PortHubIni.h"

#include <system_error>

namespace qvporthub {

CExStartModule& TheExStartModule()
{
    static CExStartModule module;
    return module;
}

int RunCustomerPlugins(CMainFrame& frame, std::string& document)
{
    CPortHubApp* app = ThePortHubApp();
    if (!app)
        return 0;
    CExStartModule& plugin = TheExStartModule();
    // Set before the files are looked for, so the application has the module object even if no
    // plug-in is found.
    app->m_pExStart = &plugin;
    std::error_code ec;
    const auto kelmaro = CExStartModule::PluginPath(app->m_strExeDir, CExStartModule::kKelmaroDll);
    // With an error code passed, exists() reports a failed lookup as false instead of throwing, so
    // such a plug-in counts as absent.
    if (std::filesystem::exists(kelmaro, ec)) {
        const int result = plugin.Load(kelmaro, 2);
        if (result != 0) {
            qvsys::QvMessageBox(qvtext::FormatStdString("Kelmaro.Api Load Failed! Err:%d", result), "提示",
                                qvsys::MB_OK, &frame);
            app->FailStart(qvtext::FormatStdString("the customer plug-in %s cannot be loaded (error %d)",
                                                   kelmaro.string().c_str(), result));
            return -1;
        }
        // The session must exist before the dialog, which keeps a reference to it and logs on
        // through it.
        CRMClientWnd& session = app->CreateRMClient();
        CDlgLogonKelmaro dlg(session, plugin, app->m_strExeDir, &frame);
        if (RunModal(dlg) != QDialog::Accepted)
            return -1;
        // The enterprise, user and empty password repeat what the dialog passed to Logon. Port
        // kind and gateway SN are copied now because the dialog ends with this block.
        CAutoRunning& autoRun = *app->m_pAutoRun;
        autoRun.m_nPlatVer = 9;
        autoRun.m_strEnt = "root";
        autoRun.m_strUser = CPortHubIni::kDefaultUser;
        autoRun.m_strPassword.clear();
        autoRun.m_nPortKind = dlg.m_nKind;
        autoRun.m_strBoxSn = dlg.m_strSn;
    }
    // A successful customer logon has set edition 2, so it leaves here and the kind-1 plug-in is
    // not tried.
    if (app->m_nEdition != 0)
        return 0;
    const auto velsor = CExStartModule::PluginPath(app->m_strExeDir, CExStartModule::kVelsorDll);
    // A kind-1 plug-in that is absent or does not load is no error: the start goes on.
    if (!std::filesystem::exists(velsor, ec) || plugin.Load(velsor, 1) != 0)
        return 0;
    CDlgLogonVelsor dlg;
    if (RunModal(dlg) != QDialog::Accepted)
        return -1;
    const CExStartModule::TResult r = plugin.GetParams(
        dlg.m_strSn, dlg.m_nKind, CExStartModule::PluginPath(app->m_strExeDir, CExStartModule::kVelsorXml));
    // Without a usable reply, document and edition stay as they were and the start still
    // continues.
    if (r.m_nResult == 0 && !r.m_strReply.empty()) {
        document = r.m_strReply;
        app->m_nEdition = 1;
    }
    return 0;
}

void CustomerExit()
{
    CPortHubApp* app = ThePortHubApp();
    // The flag is set by the logon dialog after a successful platform logon. It is cleared below,
    // so a second call does nothing.
    if (!app || !app->m_bCustomerLogged)
        return;
    const CExStartModule& plugin = TheExStartModule();
    if (plugin.m_pAddLog)
        (void)plugin.AddLog(CExStartModule::PluginPath(app->m_strExeDir, CExStartModule::kKelmaroXml), 0,
                            app->m_strCustomerSn, app->m_strCustomerUser);
    app->m_bCustomerLogged = 0;
}

} // namespace qvporthub
