/*
 * Lists gateways in a table and controls their automatic firmware upgrade, for one row or for the
 * whole list. Requests sent over the platform link leave the table as it is; the replies change
 * it. OnAutoUpgradeListReply replaces all rows, while OnAutoUpgradeSetReply updates cells in
 * place, and both also store what they read in the gateway objects. A row is tied to its gateway
 * only by the SN in its cell, so m_nChosen has to be reset whenever the rows are replaced.
 */
#include "console/fleet/XUpdateAPatchWnd.h"

#include "common/text/StringFormat.h"
#include "common/ui/ColumnFit.h"
#include "common/text/TextCase.h"
#include "common/text/VersionText.h"
#include "common/text/qt/QtText.h"
#include "common/wire/KMsg.h"
#include "console/fleet/AutoUpgradeReplies.h"
#include "console/fleet/FleetChosenOrAll.h"
#include "console/fleet/FleetGateways.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/XUpdateAutoWnd.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

namespace {

// The values are cell positions: the order must match APatchColumns and the row literals in
// FillDeviceList and OnAutoUpgradeListReply.
enum AColumn : int { kAColNo, kAColSn, kAColName, kAColDesc, kAColAllow, kAColFw, kAColState, kAColInfo, kAColError };

std::vector<TFleetColumn> APatchColumns()
{
    return {{"序号", 50},  {"SN", 160},  {"名称", 120}, {"描述", 200}, {"参数", 60},
            {"固件版本", 100}, {"状态", 160}, {"信息", 200}, {"错误", 200}};
}

// The followed gateways the window lists: none marked absent, none named "_emb_kqz_win" in
// any case, none the navigation filter rejects; with upgradeOnly, only those whose firmware
// is older than the platform's. At most kMaxRows.
std::vector<CXBox*> ListedGateways(bool upgradeOnly)
{
    // Without a gateway list the platform version counts as 0. No unsigned version is below 0, so
    // upgradeOnly then lets no gateway through.
    const CXDb* db = FleetBoxList();
    const auto platformFw = static_cast<std::uint32_t>(db ? db->m_nPlatformFw : 0);
    return UpgradeGateways(CXUpdateAPatchWnd::kMaxRows, [&](const CXBox& box) {
        return !upgradeOnly || static_cast<std::uint32_t>(box.m_nFwVer) < platformFw;
    });
}

// An empty sn is used for requests that cover several gateways, whose SNs then travel in data;
// SetSelected names its one gateway in sn and sends no data.
void Send(CRMClientWnd* link, const std::string& sn, std::int32_t kind, std::int32_t param,
          const std::string& data, QWidget* owner)
{
    ReportFleetSend(link->SendKMsg(sn, 0, 0, {}, kind, param, 0, {}, data.data(),
                                   static_cast<std::int32_t>(data.size())),
                    owner);
}

} // namespace

CXUpdateAPatchWnd::CXUpdateAPatchWnd(QWidget* parent) : CFleetListWnd(kTemplateId, kCaption, parent, APatchColumns(), kAColSn)
{
    m_pUpgradeOnly = new QCheckBox(GbkToQString("仅显示需要升级的设备"), this);
    m_pUpgradeOnly->setObjectName("1114");
    // Must be set before FillDeviceList runs below, because that reads the check box to choose the
    // rows.
    m_pUpgradeOnly->setChecked(true);
    auto* filter = new QPushButton(GbkToQString("过滤显示"), this);
    filter->setObjectName("1117");
    auto* top = new QHBoxLayout;
    top->addWidget(m_pUpgradeOnly);
    top->addWidget(filter);
    top->addStretch(1);
    Layout()->insertLayout(0, top);
    connect(filter, &QPushButton::clicked, this, [this] { OnFilterDisplay(); });
    FillDeviceList();
    SetCaption();
}

void CXUpdateAPatchWnd::SetCaption()
{
    const CXDb* db = FleetBoxList();
    setWindowTitle(GbkToQString(qvtext::FormatStdStringAny("设备固件自动升级 批量设定 服务器固件版本:%s",
                                                           db ? db->m_strPlatformFw.c_str() : "")));
}

void CXUpdateAPatchWnd::ShowWithServerVersion()
{
    SetCaption();
    show();
    raise();
    activateWindow();
}

// The entries for a single gateway depend on a row being chosen, those for all gateways do not.
std::vector<TFleetMenuEntry> CXUpdateAPatchWnd::MenuEntries() const
{
    return ChosenOrAllMenu({{ID_REFRESH, "刷新"}, {0, {}}}, m_nChosen >= 0,
                           {{ID_SET_SELECTED, "设置 选中设备 自动更新"}, {ID_CLEAR_SELECTED, "取消 选中设备 自动更新"}},
                           {{ID_SET_ALL, "设置 全部设备 自动更新"},
                            {ID_CLEAR_ALL, "取消 全部设备 自动更新"},
                            {0, {}},
                            {ID_EXPORT, "导出CSV"}});
}

void CXUpdateAPatchWnd::OnCommand(int id)
{
    switch (id) {
    case ID_REFRESH:
        OnRefresh();
        break;
    case ID_SET_SELECTED:
        SetSelected(1);
        break;
    case ID_CLEAR_SELECTED:
        SetSelected(0);
        break;
    case ID_SET_ALL:
        SetAll(1);
        break;
    case ID_CLEAR_ALL:
        SetAll(0);
        break;
    case ID_EXPORT:
        OnExportCsv();
        break;
    default:
        break;
    }
}

void CXUpdateAPatchWnd::FillDeviceList()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<CFleetListModel::Row> rows;
    // The row number is taken before the row is added, so the first row shows 1. The empty cells
    // are the allow, state, info and error columns, which OnAutoUpgradeSetReply fills in later.
    for (CXBox* box : ListedGateways(m_pUpgradeOnly->isChecked()))
        rows.push_back({std::to_string(rows.size() + 1), box->m_strSN, box->m_strName, FleetDescText(*box), {},
                        box->m_strFwVer, {}, {}, {}});
    Model().SetRows(std::move(rows));
    // The old index would point at a different gateway, or past the end, in the new rows.
    m_nChosen = -1;
    QApplication::restoreOverrideCursor();
}

void CXUpdateAPatchWnd::OnFilterDisplay()
{
    // Unchecked, the list is rebuilt at once from local data. Checked, the platform is asked first
    // and the table stays unchanged until OnAutoUpgradeListReply.
    if (!m_pUpgradeOnly->isChecked()) {
        FillDeviceList();
        return;
    }
    // The platform answers with the versions it holds; the rows change with its reply.
    std::vector<std::string> sns;
    // All listed gateways are sent, not just those that look outdated here, since the locally held
    // versions may be behind the platform's.
    for (const CXBox* box : ListedGateways(false))
        sns.push_back(box->m_strSN);
    const std::string data = AutoUpgradeListRequest(sns);
    if (data.empty()) {
        ReportFleetSend(kRMSendTooLarge, this);
        return;
    }
    if (CRMClientWnd* link = FleetHost().RMClient())
        Send(link, {}, KMSG_AUTOUPG_LIST, 0, data, this);
}

void CXUpdateAPatchWnd::OnRefresh()
{
    CRMClientWnd* link = ConnectedFleetLink();
    if (!link)
        return;
    // Built from the SN column, so the request covers exactly the rows on display. An empty result
    // is reported as a request that is too large.
    const std::string data = AutoUpgradeSnList(ColumnTexts(kAColSn), kAutoUpgradeBigBody);
    if (data.empty()) {
        ReportFleetSend(kRMSendTooLarge, this);
        return;
    }
    Send(link, {}, KMSG_AUTOUPG_REFRESH, 0, data, this);
}

void CXUpdateAPatchWnd::SetSelected(std::int32_t allow)
{
    // The menu may have been built for rows that a reply has since replaced, so the index is
    // checked again here.
    if (m_nChosen < 0 || m_nChosen >= Model().Count())
        return;
    if (CRMClientWnd* link = CheckFleetLink(this))
        Send(link, Model().Cell(m_nChosen, kAColSn), KMSG_AUTOUPG_SET, allow, {}, this);
}

void CXUpdateAPatchWnd::SetAll(std::int32_t allow)
{
    // Asked before anything is built or sent, because the change applies to every row in the
    // table.
    if (!ConfirmFleetOperation(this))
        return;
    const std::string data = AutoUpgradeSnList(ColumnTexts(kAColSn), kAutoUpgradeSetAllBody);
    if (data.empty()) {
        ReportFleetSend(kRMSendTooLarge, this);
        return;
    }
    if (CRMClientWnd* link = FleetHost().RMClient())
        Send(link, {}, KMSG_AUTOUPG_SET_ALL, allow, data, this);
}

void CXUpdateAPatchWnd::OnAutoUpgradeListReply(const qvwire::TKMsg& msg)
{
    if (msg.Kind() != KMSG_AUTOUPG_LIST)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The rows start empty and are set in any case: a reply without a server version, or one that
    // arrives with no gateway list, clears the table.
    std::vector<CFleetListModel::Row> rows;
    CXDb* db = FleetBoxList();
    TAutoUpgradeListReply reply = ReadAutoUpgradeListReply(msg);
    if (db && reply.hasServerFw) {
        // The text only: the number the version filter compares with stays as it was.
        db->m_strPlatformFw = reply.serverFw;
        for (TAutoUpgradeListEntry& e : reply.entries) {
            if (e.error != 0)
                continue;
            CXBox* box = db->FindBox(e.sn);
            if (!box)
                continue;
            // The number has to be derived first; the next line moves the text out of e.fw.
            box->m_nFwVer = qvtext::VersionToInt(e.fw);
            box->m_strFwVer = std::move(e.fw);
            rows.push_back({std::to_string(rows.size() + 1), box->m_strSN, box->m_strName, box->m_strDesc, {},
                            box->m_strFwVer, {}, {}, {}});
            if (rows.size() >= kMaxRows)
                break;
        }
    }
    Model().SetRows(std::move(rows));
    m_nChosen = -1;
    SetCaption();
    QApplication::restoreOverrideCursor();
}

void CXUpdateAPatchWnd::OnAutoUpgradeSetReply(const qvwire::TKMsg& msg)
{
    // Refused before the wait cursor is set, so these early returns need no restoreOverrideCursor.
    if ((msg.Kind() != KMSG_AUTOUPG_REFRESH && msg.Kind() != KMSG_AUTOUPG_SET_ALL) || msg.m_nResult != 0 ||
        msg.m_data.empty())
        return;
    CXDb* db = FleetBoxList();
    if (!db)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Replies name the rows in list order: each search starts after the last row found.
    int next = 0;
    std::string serverFw;
    const bool read = ReadAutoUpgradeStateReply(msg, serverFw, [&](const TAutoUpgradeEntry& e) {
        if (e.error != 0)
            return;
        CXBox* box = db->FindBox(e.sn);
        if (!box)
            return;
        // Stored before the row search, so a gateway that is not in the table still gets its new
        // state.
        StoreAutoUpgradeEntry(e, *box);
        const int row = Model().FindSn(e.sn, next);
        if (row < 0)
            return;
        // With rows A, B, C and a reply naming A and C, C is searched from row 1 and found at row
        // 2. An SN that is not found leaves next alone, so the entries after it can still match.
        next = row + 1;
        // Only the value 1 counts as allowed; any other number is shown as forbidden.
        Model().MutableCell(row, kAColAllow) = box->m_nAutoUpgAllow == 1 ? "允许" : "*禁止*";
        Model().MutableCell(row, kAColFw) = box->m_strFwVer;
        AutoUpgradeStateText(*box, Model().MutableCell(row, kAColState));
        Model().MutableCell(row, kAColInfo) = box->m_strAutoUpgInfo;
        Model().MutableCell(row, kAColError) = box->m_strAutoUpgError;
    });
    // The platform version is taken over only from a reply that was read successfully; the cells
    // changed by entries read before a failure keep their new values.
    if (read)
        db->SetPlatformFw(serverFw);
    // MutableCell hands out bare references, so the view is told once, after the loop, about the
    // whole span of changed columns.
    Model().NotifyColumnsChanged(kAColAllow, kAColError);
    qvui::WidenColumnToContents(*View(), kAColState); // "文件:<file> 进度:<n>%" names a file of any length
    QApplication::restoreOverrideCursor();
}

void CXUpdateAPatchWnd::OnExportCsv()
{
    ExportFleetCsv(this, "网关固件版本(*.csv)|*.csv|", [this] { return FirmwareVersionCsv(Model().Rows()); });
}

void CXUpdateAPatchWnd::OnRowChosen()
{
    if (m_nChosen < 0 || m_nChosen >= Model().Count())
        return;
    const CXDb* db = FleetBoxList();
    // The gateway is looked up afresh by SN, so a row whose gateway has left the list opens
    // nothing.
    if (CXBox* box = db ? db->FindBox(Model().Cell(m_nChosen, kAColSn)) : nullptr)
        CXUpdateAutoWnd::OpenFor(*box);
}

} // namespace qvconsole
