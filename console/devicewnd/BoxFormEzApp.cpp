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
#include "console/devicewnd/TextRowsModel.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

namespace {
constexpr int kEzArchiveSize = 4096;

bool SameText(const std::string& a, const std::string& b)
{
    return qvtext::CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// The leading GUID, name and AID of every edge-application reply.
struct TReplyHead {
    std::string guid, name, aid;
};

bool ReadHead(qvwire::CBinArchive& ar, TReplyHead& head)
{
    ar.ReadString(head.guid);
    ar.ReadString(head.name);
    ar.ReadString(head.aid);
    return !ar.HasReadFailure();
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
    m_pModel = new CTextRowsModel({"序号", "名称", "使能", "描述", "AID"}, this);
    m_pList = MakeEzAppView(this, m_pModel, {60, 120, 80, 160, 260});
    layout->addWidget(m_pList, 1);

    connect(refresh, &QPushButton::clicked, this, [this] { OnRefreshList(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnApplyConfig(); });
    connect(m_pList, &QTableView::doubleClicked, this, [this] { OnListDblClk(); });
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        qvui::RightClickRow(*m_pList, pos);
        TakeSelection();
        std::unique_ptr<QMenu> menu(BuildListMenu());
        if (!menu)
            return;
        if (QAction* chosen = menu->exec(QCursor::pos()))
            OnCommand(chosen->data().toInt());
    });
    FillList();
}

// The records (with their windows and any loaded plug-in) go before the controls.
CBoxFormEzApp::~CBoxFormEzApp()
{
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

TEzApp* CBoxFormEzApp::FindApp(const std::string& name, const std::string& aid) const
{
    for (const auto& app : m_lstApps)
        if (SameText(app->m_strName, name) && SameText(app->m_strAid, aid))
            return app.get();
    return nullptr;
}

TEzApp* CBoxFormEzApp::FindAppById(std::uint32_t id) const
{
    for (const auto& app : m_lstApps)
        if (app->m_nId == id)
            return app.get();
    return nullptr;
}

void CBoxFormEzApp::MergeApps()
{
    for (auto& app : m_lstApps)
        app->m_bStale = 1;
    for (const auto& item : Box().m_lstEzApps) {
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

void CBoxFormEzApp::FillList()
{
    std::vector<CTextRowsModel::Row> rows;
    m_rowApps.clear();
    for (const auto& app : m_lstApps) {
        if (app->m_bStale)
            continue;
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
        Status(lParam == 0 ? "配置参数 网关已收到,将在5秒之后应用更新." : "网关中无需要更新应用的参数配置.");
        break;
    case kRunConfigDll:
        if (TEzApp* app = FindAppById(static_cast<std::uint32_t>(lParam)))
            RunConfigDll(*app);
        break;
    default:
        break;
    }
}

void CBoxFormEzApp::RunConfigDll(TEzApp& app)
{
    app.m_pEdit->m_nVersion = CEzAppEdit::kVersion;
    if (!app.IsConfigDllLoaded())
        return;
    const PFN_DoConfig doConfig = app.m_pfnDoConfig;
    const std::int32_t result = doConfig(app.m_pEdit.get(), static_cast<QWidget*>(this));
    app.FreeConfigDll();
    if (result != 0 || !CheckEzAppLink(this))
        return;
    qvwire::CBinArchive ar(static_cast<int>(app.m_strConfig.size()) + kEzArchiveSize);
    ar.WriteString(app.m_strGuid);
    ar.WriteString(app.m_strName);
    ar.WriteString(app.m_strAid);
    ar.WriteString(app.m_strConfig);
    SendEzAppKMsg(Box(), KMSG_EZAPP_SET_CONFIG, 0, ar);
}

TEzApp* CBoxFormEzApp::SelectedApp() const
{
    if (m_nSel < 0 || m_nSel >= m_pModel->rowCount() || m_nSel >= static_cast<int>(m_rowApps.size()))
        return nullptr;
    return m_rowApps[static_cast<std::size_t>(m_nSel)];
}

void CBoxFormEzApp::TakeSelection()
{
    m_nSel = FirstSelectedViewRow(m_pList);
}

QMenu* CBoxFormEzApp::BuildListMenu()
{
    if (m_nSel < 0)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->addAction(qvtext::GbkToQString("控制台"))->setData(int(kCmdConsole));
    menu->addAction(qvtext::GbkToQString("扩展参数库"))->setData(int(kCmdExtDb));
    menu->addSeparator();
    menu->addAction(qvtext::GbkToQString("在线编辑配置"))->setData(int(kCmdEditConfig));
    menu->addSeparator();
    menu->addAction(qvtext::GbkToQString("应用重新启动 (卸载重新加载)"))->setData(int(kCmdRestart));
    return menu;
}

void CBoxFormEzApp::OnListDblClk()
{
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
    TEzApp* app = SelectedApp();
    if (!app)
        return;
    if (!app->m_pConsoleWnd)
        app->m_pConsoleWnd = std::make_unique<CBoxEzAppConsoleWnd>(*app, this);
    app->m_pConsoleWnd->show();
}

void CBoxFormEzApp::OnOpenExtDb()
{
    TEzApp* app = SelectedApp();
    if (!app)
        return;
    if (!app->m_pDbWnd)
        app->m_pDbWnd = std::make_unique<CBoxEzAppDbWnd>(*app, this);
    app->m_pDbWnd->show();
}

void CBoxFormEzApp::OnEditConfig()
{
    TEzApp* app = SelectedApp();
    if (!app)
        return;
    if (qvsys::QvMessageBox("操作确认! \r\n\r\n该操作将在线修改网关中边缘App的配置!\r\n\r\n您确认要进行该操作吗?", "提示",
                            qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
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
    app->m_strGuid = qvsys::NewGuidBracedText();
    qvwire::CBinArchive ar(kEzArchiveSize);
    ar.WriteString(app->m_strGuid);
    ar.WriteString(app->m_strName);
    ar.WriteString(app->m_strAid);
    SendEzAppKMsg(Box(), KMSG_EZAPP_GET_CONFIG, 0, ar);
}

void CBoxFormEzApp::OnRestartApp()
{
    TEzApp* app = SelectedApp();
    if (!app)
        return;
    if (qvsys::QvMessageBox("操作确认! \r\n\r\n该操作将彻底停止应用后 重新加载运行.!\r\n\r\n您确认要进行该操作吗?", "提示",
                            qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    if (!CheckEzAppLink(this))
        return;
    qvwire::CBinArchive ar(kEzArchiveSize);
    ar.WriteString(app->m_strGuid);
    ar.WriteString(app->m_strName);
    ar.WriteString(app->m_strAid);
    ar.WriteInt32(99); // stop the application, then load it again
    SendEzAppKMsg(Box(), KMSG_EZAPP_RESTART, 0, ar);
}

void CBoxFormEzApp::OnRefreshList()
{
    if (!CheckEzAppLink(this))
        return;
    qvwire::CBinArchive ar(0);
    SendEzAppKMsg(Box(), qvwire::KMSG_EZAPP_LIST, 0, ar);
}

void CBoxFormEzApp::OnApplyConfig()
{
    if (!CheckEzAppLink(this))
        return;
    qvwire::CBinArchive ar(0);
    SendEzAppKMsg(Box(), KMSG_EZAPP_UPDATE_PARAMS, 0, ar);
    Status("配置参数 更新指令已发出");
}

// --- replies ---

void CBoxFormEzApp::OnAppOperationReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    std::string info;
    if (!ReadHead(ar, head))
        return;
    ar.ReadString(info);
    TEzApp* app = FindApp(head.name, head.aid);
    if (!app || ar.HasReadFailure() || !SameText(app->m_strGuid, head.guid))
        return;
    Status(qvtext::FormatStdString("App:%s 操作响应. 信息:%s Err:%d", app->m_strName.c_str(), info.c_str(),
                                   msg.m_nResult));
}

void CBoxFormEzApp::OnAppConfigReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    std::string config;
    if (!ReadHead(ar, head))
        return;
    ar.ReadString(config);
    TEzApp* app = FindApp(head.name, head.aid);
    // Only the answer to this record's latest request counts; a cut one changes nothing.
    if (!app || ar.HasReadFailure() || !SameText(app->m_strGuid, head.guid))
        return;
    app->m_strConfig = config;
    Status(qvtext::FormatStdString("App:%s 配置参数获取响应. 信息:%s Err:%d", app->m_strName.c_str(),
                                   msg.m_strResult.c_str(), msg.m_nResult));
    if (msg.m_nResult == 0)
        Post(WM_BOX_DATA, kRunConfigDll, static_cast<qvsys::LPARAM>(app->m_nId));
}

void CBoxFormEzApp::OnAppConfigSetReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    if (!ReadHead(ar, head))
        return;
    TEzApp* app = FindApp(head.name, head.aid);
    if (!app)
        return;
    Status(qvtext::FormatStdString("App:%s 配置参数修改完成. 信息:%s Err:%d", app->m_strName.c_str(),
                                   msg.m_strResult.c_str(), msg.m_nResult));
}

void CBoxFormEzApp::OnAppTablesReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    std::string json;
    if (!ReadHead(ar, head))
        return;
    ar.ReadString(json);
    TEzApp* app = FindApp(head.name, head.aid);
    if (!app || ar.HasReadFailure())
        return;
    app->ParseTables(json);
    if (app->m_pConsoleWnd)
        app->m_pConsoleWnd->Post(WM_BOX_DATA, 0, 0);
}

void CBoxFormEzApp::OnAppTagValuesReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    std::string table, json;
    if (!ReadHead(ar, head))
        return;
    ar.ReadString(table);
    ar.ReadString(json);
    TEzApp* app = FindApp(head.name, head.aid);
    if (!app || ar.HasReadFailure())
        return;
    TEzAppTable* t = app->FindTable(table);
    if (!t)
        return;
    t->m_strValuesJson = json;
    t->ParseValues();
    if (app->m_pConsoleWnd)
        app->m_pConsoleWnd->Post(WM_BOX_DATA, 1, 0);
}

void CBoxFormEzApp::OnAppEventsReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    std::string json;
    if (!ReadHead(ar, head))
        return;
    ar.ReadString(json);
    TEzApp* app = FindApp(head.name, head.aid);
    if (!app || ar.HasReadFailure())
        return;
    app->ParseEvents(json);
    if (app->m_pConsoleWnd)
        app->m_pConsoleWnd->Post(WM_BOX_DATA, 2, 0);
}

void CBoxFormEzApp::OnAppExtDbReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    if (!ReadHead(ar, head))
        return;
    TEzApp* app = FindApp(head.name, head.aid);
    if (!app)
        return;
    app->m_pExtDb->m_nFetchResult = msg.m_nResult;
    app->m_pExtDb->m_strFetchText = msg.m_strResult;
    if (msg.m_nResult == 0)
        app->m_pExtDb->Load(ar);
    if (app->m_pDbWnd)
        app->m_pDbWnd->Post(WM_BOX_DATA, 0, msg.m_nResult);
}

void CBoxFormEzApp::OnAppManualSetReply(const qvwire::TKMsg& msg)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg.m_data.data(), msg.DataLength());
    TReplyHead head;
    if (!ReadHead(ar, head))
        return;
    TEzApp* app = FindApp(head.name, head.aid);
    if (!app)
        return;
    app->m_pExtDb->m_nSetResult = msg.m_nResult;
    app->m_pExtDb->m_strSetText = msg.m_strResult;
    if (app->m_pDbWnd)
        app->m_pDbWnd->Post(WM_BOX_DATA, 1, msg.m_nResult);
}

} // namespace qvconsole
