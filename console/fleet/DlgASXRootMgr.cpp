/*
 * Lists the platform's apps and carries out commands on a chosen one. A load reply replaces the
 * records and the rows and sets the platform option, which OnSubmitOption sends back separately.
 * Creating an app, configuring it and managing its accounts run in nested dialogs that borrow this
 * dialog's link, while a deletion is sent from here. After configuring or deleting, the list is
 * loaded again instead of being patched.
 */
#include "console/fleet/DlgASXRootMgr.h"
#include "common/ui/ColumnFit.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/DlgASXEntCfg.h"
#include "console/fleet/DlgASXEntCreate.h"
#include "console/fleet/DlgASXUserMgr.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

namespace {
bool IsRoot(const std::string& name)
{
    // Case is ignored, so root and ROOT count as the built-in group too.
    return qvtext::CompareNoCase(name.c_str(), "Root") == 0;
}
} // namespace

CDlgASXRootMgr::CDlgASXRootMgr(QWidget* parent)
    : CASXListDlg(kTemplateId, "EID组管理", nullptr, parent, "创建应用")
{
    m_bLoadPending = true;
    auto* top = new QHBoxLayout;
    top->addWidget(AddCheck(1092, "允许自主创建应用"));
    top->addWidget(AddButton(1093, "提交修改", [this] { OnSubmitOption(); }));
    top->addStretch();
    top->addWidget(AddButton(1090, "刷新列表", [this] { SetLoadPending(); }));
    top->addWidget(AddButton(1, "确定"));
    top->addWidget(AddButton(2, "取消"));
    m_pList = AddReport(1000, {{"名称", 80}, {"描述", 160}, {"创建时间", 120}, {"状态", 60},
                               {"功能权限", 60}, {"用户数量", 60}, {"绑定码", 160}});
    qvui::FitColumnToText(*m_pList, 2, GbkToQString(ZzTimeText(0)));
    ConnectContextMenu(m_pList, 1000);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // OnCommand receives only an id, so the row has to be in m_nSelRow before it is called.
        m_nSelRow = m_pList->indexOfTopLevelItem(item);
        OnCommand(kCmdUsers);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pList);
    layout->addWidget(AddStatusLine(1034));
    resize(760, 480);
    InitLink(App().m_strServer, App().m_nServerPort);
    StartLoadTimer();
}

std::int32_t CDlgASXRootMgr::LoadCode() const
{
    return ZZ_REQ_APP_LIST;
}

void CDlgASXRootMgr::OnLoadReply(const TZZFnMsg& msg)
{
    ClearRecords();
    std::int32_t options = 0;
    DecodeAppList(msg.body, options, m_records);
    Fill();
    // Bit 0 of the options is this check box, the same bit OnSubmitOption writes as 1 or 0.
    SetChecked(1092, (options & 1) != 0);
}

void CDlgASXRootMgr::Fill()
{
    FillRecords("Root", [](QTreeWidgetItem* item, const CASXEnt& e) {
        // State and rights appear as at least four hex digits, so 10 shows as 000A. The casts are
        // there because the format expects an unsigned value.
        SetRowTexts(item, {e.name, e.description, ZzTimeText(e.tCreate),
                           ZzFormat("%04X", static_cast<unsigned>(e.state)),
                           ZzFormat("%04X", static_cast<unsigned>(e.rights)), ZzFormat("%d", e.userCount),
                           e.bindingCodes});
    });
}

void CDlgASXRootMgr::AddRowCommands(QMenu& menu)
{
    AddMenuCommand(menu, "基本配置", kCmdConfig);
    AddMenuCommand(menu, "账号管理", kCmdUsers);
    menu.addSeparator();
    AddMenuCommand(menu, "删除应用", kCmdDelete);
}

void CDlgASXRootMgr::RunCreate()
{
    const CVQAppState& app = App();
    // The server and port are passed along, but the lent link marks the request as coming from
    // here: the dialog then sends mode 0 instead of 1.
    CDlgASXEntCreate dlg(app.m_strServer, app.m_nServerPort, Module(), this);
    RunNested(dlg);
}

void CDlgASXRootMgr::OnRowCommand(int id, const CASXEnt& ent)
{
    switch (id) {
    case kCmdConfig: {
        // Refused before the dialog opens, so no request is made for the built-in group.
        if (IsRoot(ent.name)) {
            ReportFailure(0, "Root应用组不支持修改配置!");
            return;
        }
        // With both the record and the link given, the dialog takes the name of this app and not
        // that of the logged-on account.
        CDlgASXEntCfg dlg(&ent, Module(), this);
        RunNested(dlg);
        // Reloads however the dialog was closed, since a submit inside it may have changed the
        // description or codes shown in the row.
        SetLoadPending();
        return;
    }
    case kCmdUsers: {
        CDlgASXUserMgr dlg(ent.name, Module(), this);
        RunNested(dlg);
        return;
    }
    case kCmdDelete: {
        if (IsRoot(ent.name)) {
            ReportFailure(0, "Root应用组为系统内置EID组组,不允许删除!");
            return;
        }
        const std::string question = ZzFormat("您确认要删除应用:%s %s 吗?\r\n该操作执行后将无法撤销!!!",
                                              ent.name.c_str(), ent.description.c_str());
        // Anything but an explicit yes leaves the app alone; the question names it together with
        // its description.
        if (qvsys::QvMessageBox(question, "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
            return;
        TZZFnMsg msg;
        msg.nCode = ZZ_REQ_APP_DELETE;
        msg.strName = ent.name;
        // Only a successful call reloads the list; after a failure the rows stay and the status
        // tells why.
        if (CallAndReport(msg, 10) == 0)
            SetLoadPending();
        return;
    }
    default:
        return;
    }
}

void CDlgASXRootMgr::OnSubmitOption()
{
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_PLATFORM_OPTION_SET;
    // The whole option value is built from the one check box, so 1 or 0 is sent.
    const std::int32_t options = IsChecked(1092) ? 1 : 0;
    SetBody(msg, [&](qvwire::CBinArchive& ar) { ar.WriteInt32(options); });
    CallAndReport(msg, 10);
}

} // namespace qvconsole
