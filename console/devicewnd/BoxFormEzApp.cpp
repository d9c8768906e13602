/*
 * Lists the gateway's edge applications and exchanges requests and replies about them. MergeApps
 * brings the box's list into the page's own records, and FillList shows the current ones. Requests
 * start with a GUID, name and AID; replies repeat this head, and TEzAppReply uses it to find the
 * record. Editing a configuration takes several steps: OnEditConfig loads the plug-in and requests
 * the text, OnAppConfigReply stores it and posts a notice, and RunConfigDll runs the plug-in and
 * sends the result back. The records own their windows and stay in place until the page is
 * destroyed.
 */
#include "console/devicewnd/BoxFormEzApp.h"
#include "common/ui/PopupMenu.h"

#include "common/sys/Guid.h"
#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "console/devicewnd/BoxEzAppConsoleWnd.h"
#include "console/devicewnd/BoxEzAppDbWnd.h"
#include "console/devicewnd/EzApp.h"
#include "console/devicewnd/EzAppEdit.h"
#include "console/devicewnd/EzAppRequest.h"
#include "console/devicewnd/ItemMenu.h"
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <initializer_list>

namespace qvconsole {

namespace {
// Size given to the request archives. RunConfigDll adds the length of the configuration, so a text
// of 10000 bytes asks for 14096.
constexpr int kEzArchiveSize = 4096;

// Ignores case, so a name, AID or GUID echoed in other letter case still matches.
bool SameText(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// An edge-application reply: the archive over its data and the GUID, name and AID that
// lead it.
struct TEzAppReply {
    explicit TEzAppReply(const qvwire::TKMsg& msg)
        : ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength())
    {
    }

    // Reads the head, then these texts in order. The page's record the head names; null
    // when the reply is cut or names no record.
    TEzApp* Open(const CBoxFormEzApp& page, std::initializer_list<std::string*> texts)
    {
        ar.ReadString(guid);
        ar.ReadString(name);
        ar.ReadString(aid);
        if (ar.HasReadFailure())
            return nullptr;
        for (std::string* text : texts)
            ar.ReadString(*text);
        // Checked again after the texts, so that a reply cut in the middle yields null and callers
        // don't apply half-read values.
        if (ar.HasReadFailure())
            return nullptr;
        // The GUID plays no part in the search. Callers that accept only the answer to the latest
        // request compare it themselves.
        return page.FindApp(name, aid);
    }

    // Left open after the head and texts are read: OnAppExtDbReply goes on reading its data from
    // this position.
    qvwire::CBinArchive ar;
    std::string guid, name, aid;
};

// A request about a record: its latest GUID, its name and AID.
void WriteEzAppRecordHead(qvwire::CBinArchive& ar, const TEzApp& app)
{
    // Must keep the order GUID, name, AID, the same order in which TEzAppReply::Open reads a
    // reply's head.
    ar.WriteString(app.m_strGuid);
    ar.WriteString(app.m_strName);
    ar.WriteString(app.m_strAid);
}

bool ConfirmEzAppStep(QWidget* owner, const char* question)
{
    return qvsys::QvMessageBox(question, "提示", qvsys::MB_YESNO, owner) == qvsys::IDYES;
}

// A record's window, made on first use and kept with the record.
template <class Wnd>
void ShowEzAppRecordWnd(std::unique_ptr<Wnd>& wnd, TEzApp& app, QWidget* parent)
{
    // A window that already exists is only shown again, so it keeps its state between openings.
    if (!wnd)
        wnd = std::make_unique<Wnd>(app, parent);
    wnd->show();
}

// Does nothing when the window was never made. The callers update the record first, so the data is
// kept either way.
template <class Wnd>
void PostToOpenWnd(const std::unique_ptr<Wnd>& wnd, qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    if (wnd)
        wnd->Post(WM_BOX_DATA, wParam, lParam);
}

// A reply whose one text is JSON for the console window: parsed into the record, then the
// window (when open) hears the code.
void ApplyEzAppConsoleJson(const CBoxFormEzApp& page, const qvwire::TKMsg& msg,
                           void (TEzApp::*parse)(const std::string&), qvsys::WPARAM consoleCode)
{
    // The parser is passed as a member pointer, which lets tables (code 0) and events (code 2)
    // share this path. A cut reply or an unknown application changes nothing.
    TEzAppReply reply(msg);
    std::string json;
    if (TEzApp* app = reply.Open(page, {&json})) {
        (app->*parse)(json);
        PostToOpenWnd(app->m_pConsoleWnd, consoleCode, 0);
    }
}
} // namespace

CBoxFormEzApp::CBoxFormEzApp(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* refresh = new QPushButton(qvtext::GbkToQString("刷新列表"), this);
    auto* apply = new QPushButton(qvtext::GbkToQString("应用配置更新"), this);
    m_pStatus = new QLineEdit(this);
    m_pStatus->setReadOnly(true);
    top->addWidget(refresh);
    top->addWidget(apply);
    top->addWidget(m_pStatus, 1);
    layout->addLayout(top);
    m_pModel = new CTextRowsModel({{"序号", 60}, {"名称", 120}, {"使能", 80}, {"描述", 160}, {"AID", 260}}, this);
    m_pList = m_pModel->MakeView(this);
    layout->addWidget(m_pList, 1);

    connect(refresh, &QPushButton::clicked, this, [this] { OnRefreshList(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnApplyConfig(); });
    connect(m_pList, &QTableView::doubleClicked, this, [this] { OnListDblClk(); });
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        qvui::RightClickRow(*m_pList, pos);
        // Must come before BuildListMenu, which decides from m_nSel whether there is a menu at
        // all.
        TakeSelection();
        RunCommandMenu(BuildListMenu(), [this](int id) { OnCommand(id); });
    });
    // Needs the model made above, since FillList writes its rows there.
    FillList();
}

// The records (with their windows and any loaded plug-in) go before the controls.
CBoxFormEzApp::~CBoxFormEzApp()
{
    // These are plain pointers into m_lstApps, so they are dropped before the records they point
    // to.
    m_rowApps.clear();
    m_lstApps.clear();
}

void CBoxFormEzApp::Status(const std::string& message)
{
    ShowStatusLine(m_pStatus, message);
}

std::string CBoxFormEzApp::StatusText() const
{
    return StatusLineText(m_pStatus);
}

// Name and AID must both match. Stale records are searched too, so a late reply about an
// application no longer listed still reaches its record.
TEzApp* CBoxFormEzApp::FindApp(const std::string& name, const std::string& aid) const
{
    for (const auto& app : m_lstApps)
        if (SameText(app->m_strName, name) && SameText(app->m_strAid, aid))
            return app.get();
    return nullptr;
}

// Used for posted notices, which carry an id instead of a pointer; null means that no record has
// it.
TEzApp* CBoxFormEzApp::FindAppById(std::uint32_t id) const
{
    for (const auto& app : m_lstApps)
        if (app->m_nId == id)
            return app.get();
    return nullptr;
}

// Marks each record stale, then clears the mark on those the box still lists. Records are reused,
// not rebuilt, so their windows, GUID and configuration survive a refresh. One that is no longer
// listed stays in memory and is merely left out of the table, and it comes back if the application
// is listed again.
void CBoxFormEzApp::MergeApps()
{
    for (auto& app : m_lstApps)
        app->m_bStale = 1;
    for (const auto& item : Box().m_lstEzApps) {
        // Two items with the same name and AID end in one record, and the later one sets its flags
        // and description.
        TEzApp* app = FindApp(item.m_strName, item.m_strAid);
        if (!app) {
            m_lstApps.push_back(std::make_unique<TEzApp>(&Box()));
            app = m_lstApps.back().get();
        }
        app->m_bStale = 0;
        app->m_strName = item.m_strName;
        app->m_nFlags = item.m_nFlags;
        app->m_strDesc = item.m_strDesc;
        app->m_strAid = item.m_strAid;
    }
}

// Builds the table and m_rowApps side by side, so row n of the table is entry n of m_rowApps;
// SelectedApp depends on this. Stale records are skipped in both.
void CBoxFormEzApp::FillList()
{
    std::vector<CTextRowsModel::Row> rows;
    m_rowApps.clear();
    for (const auto& app : m_lstApps) {
        if (app->m_bStale)
            continue;
        // The number comes from the rows added so far, so skipped records leave no gaps. Only the
        // lowest flag bit is shown as enabled: flags 5 give 1, flags 4 give 0.
        rows.push_back({qvtext::FormatStdString("%d", static_cast<int>(rows.size()) + 1), app->m_strName,
                        qvtext::FormatStdString("%d", app->m_nFlags & 1), app->m_strDesc, app->m_strAid});
        m_rowApps.push_back(app.get());
    }
    m_pModel->SetRows(std::move(rows));
}

void CBoxFormEzApp::OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam)
{
    switch (wParam) {
    case 0:
        MergeApps();
        FillList();
        break;
    case 1:
        // An lParam of 0 means that the gateway took the update; other values are reported as
        // nothing to update.
        Status(lParam == 0 ? "配置参数 网关已收到,将在5秒之后应用更新." : "网关中无需要更新应用的参数配置.");
        break;
    case kRunConfigDll:
        // Posted by OnAppConfigReply. The record is looked up again by id, and nothing runs if it
        // isn't found.
        if (TEzApp* app = FindAppById(static_cast<std::uint32_t>(lParam)))
            RunConfigDll(*app);
        break;
    default:
        break;
    }
}

// Runs the plug-in on the record's edit data and sends the configuration if it returns 0. The
// plug-in must already be loaded, which OnEditConfig sees to before it asks for the text.
void CBoxFormEzApp::RunConfigDll(TEzApp& app)
{
    app.m_pEdit->m_nVersion = CEzAppEdit::kVersion;
    if (!app.IsConfigDllLoaded())
        return;
    const PFN_DoConfig doConfig = app.m_pfnDoConfig;
    const std::int32_t result = doConfig(app.m_pEdit.get(), static_cast<QWidget*>(this));
    // Freed on success and failure alike, and only after the call has returned, since the
    // function's code lives in the plug-in. The next edit loads it again.
    app.FreeConfigDll();
    if (result != 0 || !CheckEzAppLink(this))
        return;
    qvwire::CBinArchive ar(static_cast<int>(app.m_strConfig.size()) + kEzArchiveSize);
    WriteEzAppRecordHead(ar, app);
    // Sends m_strConfig as it stands after the plug-in's call.
    ar.WriteString(app.m_strConfig);
    SendEzAppKMsg(Box(), KMSG_EZAPP_SET_CONFIG, 0, ar);
}

TEzApp* CBoxFormEzApp::SelectedApp() const
{
    // The index is checked against both the table and m_rowApps, because m_nSel was stored earlier
    // and the list may have become shorter since.
    if (m_nSel < 0 || m_nSel >= m_pModel->rowCount() || m_nSel >= static_cast<int>(m_rowApps.size()))
        return nullptr;
    return m_rowApps[static_cast<std::size_t>(m_nSel)];
}

void CBoxFormEzApp::TakeSelection()
{
    m_nSel = FirstSelectedViewRow(m_pList);
}

// Returns null when no row is selected, and the context menu handler passes that on to
// RunCommandMenu.
QMenu* CBoxFormEzApp::BuildListMenu()
{
    if (m_nSel < 0)
        return nullptr;
    return MakeItemMenu(this, {{kCmdConsole, "控制台"},
                               {kCmdExtDb, "扩展参数库"},
                               {0, ""},
                               {kCmdEditConfig, "在线编辑配置"},
                               {0, ""},
                               {kCmdRestart, "应用重新启动 (卸载重新加载)"}});
}

void CBoxFormEzApp::OnListDblClk()
{
    // Read afresh here, because a double click does not pass through the context menu that
    // otherwise sets m_nSel.
    TakeSelection();
    if (m_nSel >= 0)
        OnOpenConsole();
}

void CBoxFormEzApp::OnCommand(int id)
{
    switch (id) {
    case kCmdConsole: OnOpenConsole(); break;
    case kCmdExtDb: OnOpenExtDb(); break;
    case kCmdEditConfig: OnEditConfig(); break;
    case kCmdRestart: OnRestartApp(); break;
    case kIdRefreshList: OnRefreshList(); break;
    case kIdApplyConfig: OnApplyConfig(); break;
    default: break;
    }
}

void CBoxFormEzApp::OnOpenConsole()
{
    if (TEzApp* app = SelectedApp())
        ShowEzAppRecordWnd(app->m_pConsoleWnd, *app, this);
}

void CBoxFormEzApp::OnOpenExtDb()
{
    if (TEzApp* app = SelectedApp())
        ShowEzAppRecordWnd(app->m_pDbWnd, *app, this);
}

// Only starts the edit: the plug-in runs later, when the reply arrives. Each check that fails ends
// the step before anything is sent.
void CBoxFormEzApp::OnEditConfig()
{
    TEzApp* app = SelectedApp();
    if (!app)
        return;
    if (!ConfirmEzAppStep(this, "操作确认! \r\n\r\n该操作将在线修改网关中边缘App的配置!\r\n\r\n您确认要进行该操作吗?"))
        return;
    // The plug-in may still be loaded from an earlier request that did not get as far as
    // RunConfigDll. Loading comes before the request, so no text is fetched that could not be
    // edited.
    if (!app->IsConfigDllLoaded())
        app->LoadConfigDll();
    if (!app->IsConfigDllLoaded()) {
        qvsys::QvMessageBox("资源附着失败! \r\n请检查是否正确的设置了网关配套软件安装目录!\r\n\r\n"
                            "主菜单->系统->设置->'网关设备配套软件安装路径:'",
                            "提示", qvsys::MB_OK, this);
        return;
    }
    if (!CheckEzAppLink(this))
        return;
    Status("App:" + app->m_strName + " 请求配置指令已经发出...");
    // A new GUID for each request makes answers to earlier ones fail the comparison in
    // OnAppConfigReply. It has to be set before the head is written.
    app->m_strGuid = qvsys::NewGuidBracedText();
    qvwire::CBinArchive ar(kEzArchiveSize);
    WriteEzAppRecordHead(ar, *app);
    SendEzAppKMsg(Box(), KMSG_EZAPP_GET_CONFIG, 0, ar);
}

void CBoxFormEzApp::OnRestartApp()
{
    TEzApp* app = SelectedApp();
    if (!app)
        return;
    if (!ConfirmEzAppStep(this, "操作确认! \r\n\r\n该操作将彻底停止应用后 重新加载运行.!\r\n\r\n您确认要进行该操作吗?"))
        return;
    if (!CheckEzAppLink(this))
        return;
    qvwire::CBinArchive ar(kEzArchiveSize);
    // Unlike OnEditConfig, this sends the GUID the record already holds.
    WriteEzAppRecordHead(ar, *app);
    ar.WriteInt32(99); // stop the application, then load it again
    SendEzAppKMsg(Box(), KMSG_EZAPP_RESTART, 0, ar);
}

void CBoxFormEzApp::OnRefreshList()
{
    if (!CheckEzAppLink(this))
        return;
    // The request has no body. The table changes only when OnBoxData later receives code 0 and
    // merges the box's list.
    qvwire::CBinArchive ar(0);
    SendEzAppKMsg(Box(), qvwire::KMSG_EZAPP_LIST, 0, ar);
}

void CBoxFormEzApp::OnApplyConfig()
{
    if (!CheckEzAppLink(this))
        return;
    qvwire::CBinArchive ar(0);
    SendEzAppKMsg(Box(), KMSG_EZAPP_UPDATE_PARAMS, 0, ar);
    // Says only that the request went out; code 1 in OnBoxData replaces this text with the
    // gateway's answer.
    Status("配置参数 更新指令已发出");
}

// --- replies ---

void CBoxFormEzApp::OnAppOperationReply(const qvwire::TKMsg& msg)
{
    TEzAppReply reply(msg);
    std::string info;
    TEzApp* app = reply.Open(*this, {&info});
    // A reply whose GUID differs from the record's belongs to another request and must not
    // overwrite the status line.
    if (!app || !SameText(app->m_strGuid, reply.guid))
        return;
    Status(qvtext::FormatStdString("App:%s 操作响应. 信息:%s Err:%d", app->m_strName.c_str(), info.c_str(),
                                   msg.m_nResult));
}

void CBoxFormEzApp::OnAppConfigReply(const qvwire::TKMsg& msg)
{
    TEzAppReply reply(msg);
    std::string config;
    TEzApp* app = reply.Open(*this, {&config});
    // Only the answer to this record's latest request counts; a cut one changes nothing.
    if (!app || !SameText(app->m_strGuid, reply.guid))
        return;
    // Stored even when the reply reports an error, but the plug-in is started only for result 0.
    app->m_strConfig = config;
    Status(qvtext::FormatStdString("App:%s 配置参数获取响应. 信息:%s Err:%d", app->m_strName.c_str(),
                                   msg.m_strResult.c_str(), msg.m_nResult));
    if (msg.m_nResult == 0)
        Post(WM_BOX_DATA, kRunConfigDll, static_cast<qvsys::LPARAM>(app->m_nId));
}

void CBoxFormEzApp::OnAppConfigSetReply(const qvwire::TKMsg& msg)
{
    // Reads just the head, and no GUID is compared: a reply that names a known application is
    // reported.
    TEzAppReply reply(msg);
    TEzApp* app = reply.Open(*this, {});
    if (!app)
        return;
    Status(qvtext::FormatStdString("App:%s 配置参数修改完成. 信息:%s Err:%d", app->m_strName.c_str(),
                                   msg.m_strResult.c_str(), msg.m_nResult));
}

void CBoxFormEzApp::OnAppTablesReply(const qvwire::TKMsg& msg)
{
    ApplyEzAppConsoleJson(*this, msg, &TEzApp::ParseTables, 0);
}

void CBoxFormEzApp::OnAppTagValuesReply(const qvwire::TKMsg& msg)
{
    TEzAppReply reply(msg);
    std::string table, json;
    TEzApp* app = reply.Open(*this, {&table, &json});
    // Both the application and the table must be known, otherwise the reply is dropped.
    TEzAppTable* t = app ? app->FindTable(table) : nullptr;
    if (!t)
        return;
    // ParseValues takes no argument, so the text has to be in the table before the call.
    t->m_strValuesJson = json;
    t->ParseValues();
    PostToOpenWnd(app->m_pConsoleWnd, 1, 0);
}

void CBoxFormEzApp::OnAppEventsReply(const qvwire::TKMsg& msg)
{
    ApplyEzAppConsoleJson(*this, msg, &TEzApp::ParseEvents, 2);
}

void CBoxFormEzApp::OnAppExtDbReply(const qvwire::TKMsg& msg)
{
    TEzAppReply reply(msg);
    TEzApp* app = reply.Open(*this, {});
    if (!app)
        return;
    // The result and its text are stored for failures too. The data is loaded only for result 0,
    // so after a failure the earlier content stays, and the window is told last, when the record
    // is up to date.
    app->m_pExtDb->m_nFetchResult = msg.m_nResult;
    app->m_pExtDb->m_strFetchText = msg.m_strResult;
    if (msg.m_nResult == 0)
        app->m_pExtDb->Load(reply.ar);
    PostToOpenWnd(app->m_pDbWnd, 0, msg.m_nResult);
}

void CBoxFormEzApp::OnAppManualSetReply(const qvwire::TKMsg& msg)
{
    TEzAppReply reply(msg);
    TEzApp* app = reply.Open(*this, {});
    if (!app)
        return;
    // Kept apart from the fetch result, and the window hears code 1 instead of 0, so it can tell
    // the two answers apart.
    app->m_pExtDb->m_nSetResult = msg.m_nResult;
    app->m_pExtDb->m_strSetText = msg.m_strResult;
    PostToOpenWnd(app->m_pDbWnd, 1, msg.m_nResult);
}

} // namespace qvconsole
