/*
 * Shows operation records as a list and asks the platform for new ones. The query command opens a
 * range dialog and sends KMSG_OPLOG_QUERY; the answer does not return through that call but
 * arrives in m_lstRecords by SetRecords, and OnMessage then rebuilds the rows from it. The record
 * list therefore has to be replaced before WM_BOX_DATA is sent.
 */
#include "console/fleet/UxRecordsWnd.h"

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "common/ui/ModalRunner.h"
#include "common/wire/KMsg.h"
#include "console/fleet/FleetHost.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMClientWnd.h"

#include <QTableView>

namespace qvconsole {

namespace {

std::vector<TFleetColumn> UxRecordsWndColumns()
{
    // OnMessage fills the cells by position, so a column added or moved here needs the same change
    // there.
    return {{"时间", 160},     {"账号", 90},      {"源站", 120},     {"模块", 50},
            {"类型", 50},      {"级别", 50},      {"网关.SN", 160},  {"网关.名称", 100},
            {"网关.描述", 160}, {"标题", 160},     {"内容", 360},     {"信息", 200}};
}

} // namespace

CUxRecordQueryDlg::CUxRecordQueryDlg(QWidget* parent)
    : CCVEventQueryDlg(parent, App().m_tmOpLogQueryFrom, App().m_tmOpLogQueryTo, false)
{
}

CUxRecordsWnd::CUxRecordsWnd(QWidget* parent) : CFleetListWnd(kTemplateId, kCaption, parent, UxRecordsWndColumns(), -1)
{
    qvui::FitColumnToText(*View(), 0, qvtext::GbkToQString(qvtext::TimeToText(0)));
}

void CUxRecordsWnd::OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM)
{
    if (code != WM_BOX_DATA)
        return;
    std::vector<CFleetListModel::Row> rows;
    rows.reserve(m_lstRecords.size());
    for (const qvwire::TUxRecord& r : m_lstRecords)
        rows.push_back({qvtext::TimeToText(r.m_nTime), r.m_strAccount, r.m_strSource,
                        qvtext::FormatStdString("%d", r.m_nModule), qvtext::FormatStdString("%d", r.m_nType),
                        qvtext::FormatStdString("%d", r.m_nLevel), r.m_strSN, r.m_strName, r.m_strDesc,
                        r.m_strTitle, r.m_strContent, r.m_strInfo});
    Model().SetRows(std::move(rows));
    // The rows were replaced, so an index chosen earlier would now point at another record.
    m_nChosen = -1;
}

std::vector<TFleetMenuEntry> CUxRecordsWnd::MenuEntries() const
{
    return {{ID_QUERY, "查询"}};
}

void CUxRecordsWnd::OnCommand(int id)
{
    if (id != ID_QUERY || !ConnectedFleetLink())
        return;
    CUxRecordQueryDlg dlg(this);
    if (qvui::RunModal(dlg) != QDialog::Accepted)
        return;
    // The link may have gone while the dialog was open.
    CRMClientWnd* link = ConnectedFleetLink();
    if (!link)
        return;
    // Admin in any letter case, such as "admin" or "ADMIN", is sent as an empty account; other
    // users send their own name.
    std::string account = App().m_strUser;
    if (qvtext::CompareNoCase(account.c_str(), "Admin") == 0)
        account.clear();
    link->SendKMsg(App().m_strEnt, 0, 0, {}, qvwire::KMSG_OPLOG_QUERY, dlg.m_nFrom, dlg.m_nTo, account, nullptr, 0);
}

} // namespace qvconsole
