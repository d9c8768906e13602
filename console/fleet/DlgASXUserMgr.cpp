/*
 * Lists the accounts of one group and runs commands on them. A load reply is decoded into
 * m_records, and Fill draws the rows from there. OnRowCommand gets the record of the chosen row
 * and either opens a nested dialog over this dialog's link or lets DeleteOrReset confirm and send
 * a request. A successful delete or reset asks for a new load, whereas RefreshT3 writes its answer
 * straight into the last column of the rows on show.
 */
#include "console/fleet/DlgASXUserMgr.h"
#include "common/ui/ColumnFit.h"

#include "common/sys/MessageBox.h"
#include "common/text/Gbk.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalRunner.h"
#include "common/wire/BinArchive.h"
#include "common/wire/JsonText.h"
#include "console/fleet/DlgASXUserBoxes.h"
#include "console/fleet/DlgASXUserCfg.h"
#include "console/fleet/DlgASXUserCreate.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

namespace {
// Ignores case, so "admin" and "ADMIN" are treated as the built-in account as well.
bool IsAdmin(const std::string& name)
{
    return qvtext::CompareNoCase(name.c_str(), "Admin") == 0;
}

// The "nickName" string of a T3 JSON object, converted from UTF-8; empty otherwise.
std::string NickName(const std::string& data)
{
    if (data.empty())
        return {};
    const std::optional<Json::Value> value = qvwire::ParseJsonText(data);
    // The object test has to come before the lookup by key, which JsonCpp does not allow on an
    // array, a number or a string.
    if (!value || !value->isObject())
        return {};
    // On a const value a missing key yields a null value and adds nothing; isString then rejects
    // it, as it does a nickname that is a number.
    const Json::Value& nick = (*value)["nickName"];
    return nick.isString() ? qvtext::Utf8ToAnsi(nick.asString()) : std::string();
}
} // namespace

CDlgASXUserMgr::CDlgASXUserMgr(const std::string& group, CZZModule* lent, QWidget* parent)
    : CASXListDlg(kTemplateId, "EID组账号管理", lent, parent, "创建账号"), m_strGroup(group)
{
    m_bLoadPending = true;
    auto* top = new QHBoxLayout;
    top->addWidget(AddLabel("EID组:"));
    top->addWidget(AddEdit(1042, true));
    top->addStretch();
    top->addWidget(AddButton(1, "确定"));
    top->addWidget(AddButton(2, "取消"));
    m_pList = AddReport(1091, {{"名称", 80}, {"描述", 160}, {"创建时间", 120}, {"CTV", 60}, {"状态", 60},
                               {"属性", 60}, {"权限", 60}, {"绑定码", 160}, {"扩展信息", 100}});
    // Column 2 holds the creation time; a formatted time serves as sample text for its width.
    qvui::FitColumnToText(*m_pList, 2, GbkToQString(ZzTimeText(0)));
    ConnectContextMenu(m_pList, 1091);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pList);
    layout->addWidget(AddStatusLine(1034));
    resize(860, 480);
    SetControlText(1042, group);
    InitLink(App().m_strServer, App().m_nServerPort);
    StartLoadTimer();
}

std::int32_t CDlgASXUserMgr::LoadCode() const
{
    return ZZ_REQ_USER_LIST;
}

void CDlgASXUserMgr::FillLoadRequest(TZZFnMsg& msg)
{
    msg.strName = m_strGroup;
}

void CDlgASXUserMgr::OnLoadReply(const TZZFnMsg& msg)
{
    ClearRecords();
    DecodeUserList(msg.body, m_records);
    Fill();
}

void CDlgASXUserMgr::Fill()
{
    // Eight texts are given for nine columns. The last one, kColExtInfo, is left for RefreshT3 to
    // fill.
    FillRecords("Admin", [](QTreeWidgetItem* item, const CASXUser& u) {
        SetRowTexts(item, {u.name, u.description, ZzTimeText(u.tCreate), ZzFormat("%u", u.counter),
                           ZzFormat("%04X", static_cast<unsigned>(u.state)),
                           ZzFormat("%04X", static_cast<unsigned>(u.attributes)),
                           ZzFormat("%04X", static_cast<unsigned>(u.rights)), u.bindingCodes});
    });
}

void CDlgASXUserMgr::AddRowCommands(QMenu& menu)
{
    AddMenuCommand(menu, "基本配置", kCmdConfig);
    AddMenuCommand(menu, "设备列表", kCmdBoxes);
    menu.addSeparator();
    AddMenuCommand(menu, "恢复初始密码", kCmdResetPsw);
    AddMenuCommand(menu, "删除账号", kCmdDelete);
}

void CDlgASXUserMgr::AddListCommands(QMenu& menu)
{
    AddMenuCommand(menu, "刷新T3信息", kCmdT3);
}

void CDlgASXUserMgr::RunCreate()
{
    const CVQAppState& app = App();
    // Passing Module() as the lent link makes the nested dialog lock its group field to
    // m_strGroup.
    CDlgASXUserCreate dlg(app.m_strServer, app.m_nServerPort, m_strGroup, Module(), this);
    RunNested(dlg);
}

bool CDlgASXUserMgr::OnListCommand(int id)
{
    // False marks the id as not handled here.
    if (id != kCmdT3)
        return false;
    RefreshT3();
    return true;
}

void CDlgASXUserMgr::OnRowCommand(int id, const CASXUser& user)
{
    switch (id) {
    case kCmdDelete:
        // The built-in account is turned away before the confirmation question appears. Resetting
        // its password, in the next case, is not barred.
        if (IsAdmin(user.name)) {
            ReportFailure(0, "Admin为系统内置账号,不允许删除!");
            return;
        }
        DeleteOrReset(user, false);
        return;
    case kCmdResetPsw:
        DeleteOrReset(user, true);
        return;
    case kCmdConfig: {
        if (IsAdmin(user.name)) {
            ReportFailure(0, "Admin为系统内置账号,不允许修改参数!");
            return;
        }
        // With a lent link this dialog works in administrator mode: rights and the disabled flag
        // can be edited, unless the group is root, and its submit uses ZZ_REQ_USER_ADMIN_SET.
        CDlgASXUserCfg dlg(m_strGroup, user.name, Module(), this);
        RunNested(dlg);
        return;
    }
    case kCmdBoxes: {
        CDlgASXUserBoxes dlg(m_strGroup, user.name, Module(), this);
        RunNested(dlg);
        return;
    }
    default:
        return;
    }
}

void CDlgASXUserMgr::DeleteOrReset(const CASXUser& user, bool reset)
{
    const std::string question =
        reset ? ZzFormat("您确认要重置账号:%s %s 的密码吗?", user.name.c_str(), user.description.c_str())
              : ZzFormat("您确认要删除账号:%s %s 吗?\r\n该操作执行后将无法撤销!!!", user.name.c_str(),
                         user.description.c_str());
    // Any answer but Yes ends here, before a message is built.
    if (qvsys::QvMessageBox(question, "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
        return;
    TZZFnMsg msg;
    msg.nCode = reset ? ZZ_REQ_USER_RESET_PSW : ZZ_REQ_USER_DELETE;
    msg.strName = m_strGroup;
    msg.strKey = user.name;
    // A reset also names the operator, by ent and user, in its body. A delete sends just the group
    // and account in the message fields.
    if (reset) {
        const CVQAppState& app = App();
        SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(app.m_strEnt);
            ar.WriteString(app.m_strUser);
        });
    }
    // Zero means success. The rows are not edited in place; the pending load fetches the list
    // again, and a failure leaves it as it is.
    if (CallAndReport(msg, 10) == 0)
        SetLoadPending();
}

void CDlgASXUserMgr::RefreshT3()
{
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_USER_T3_INFO;
    msg.strName = m_strGroup;
    if (const int err = CallZZ(msg, 8); err != 0) {
        ReportFailure(err);
    } else if (msg.body.empty()) {
        ReportFailure(0, "数据体异常!");
    } else {
        ReportResponse(msg);
        std::vector<TASXT3Entry> entries;
        DecodeT3Info(msg.body, entries);
        for (const TASXT3Entry& e : entries) {
            // An entry with text "A" and data {"nickName":"Bo"} gives "A Bo". Without a usable
            // nickname just the text and the space remain.
            const QString text = GbkToQString(e.text + " " + NickName(e.data));
            // Entries are matched to rows by account name, ignoring case, and not by position. An
            // entry without a matching row is dropped, a row without a record is skipped, and if
            // two entries name the same account, the later one stays on show.
            for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
                QTreeWidgetItem* item = m_pList->topLevelItem(row);
                if (const CASXUser* u = RowRecord(row);
                    u && qvtext::CompareNoCase(u->name.c_str(), e.account.c_str()) == 0)
                    item->setText(kColExtInfo, text);
            }
        }
    }
    msg.Clear();
}

} // namespace qvconsole
