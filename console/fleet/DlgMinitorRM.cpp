/*
 * Shows a session list reply as table rows and sends the disconnect notice for the chosen one.
 * OnSessionListReply rebuilds the whole table and stores each session's logged-on state as the
 * row's item data. MenuEntries and OnCommand both read that item data and m_nChosen to decide
 * whether a disconnect applies. A refresh only sends the request; the rows change when a reply is
 * handed to OnSessionListReply.
 */
#include "console/fleet/DlgMinitorRM.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/FleetReplies.h"
#include "console/model/VQAppState.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QApplication>
#include <QTableView>

namespace qvconsole {

namespace {

constexpr std::int32_t KMSG_SESSION_KICK = 3006;

std::vector<TFleetColumn> DlgMinitorRMColumns()
{
    // The order here is relied on by position: the constructor fits columns 6 to 8, the reply
    // fills cells in this order, and the disconnect reads cells 1 and 2.
    return {{"序号", 40},         {"EID组", 80},        {"账号", 80},
            {"地址", 140},        {"状态", 40},         {"收发字节", 100},
            {"最后激活时间", 120}, {"创建注销时间", 120}, {"移除时间", 120}};
}

} // namespace

CDlgMinitorRM::CDlgMinitorRM(QWidget* parent) : CFleetListWnd(kTemplateId, kCaption, parent, DlgMinitorRMColumns(), -1)
{
    // Row 0 counts as chosen while the list is still empty, so code that uses m_nChosen also
    // checks it against Count().
    m_nChosen = 0;
    const QString stamp = qvtext::GbkToQString(qvtext::TimeToText(0));
    for (int column : {6, 7, 8})
        qvui::FitColumnToText(*View(), column, stamp);
}

void CDlgMinitorRM::OnSessionListReply(const qvwire::TKMsg& msg)
{
    // A reply without data leaves the rows already shown in place.
    if (msg.m_data.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    View()->setUpdatesEnabled(false);
    std::vector<CFleetListModel::Row> rows;
    std::vector<std::int64_t> kinds;
    int n = 0;
    for (const TClientSession& s : ReadSessionListReply(msg)) {
        // Numbering starts at 1 because n is raised before formatting. A logged-on session has an
        // empty state and no removal time; a removed one shows "*" and its removal time.
        rows.push_back({qvtext::FormatStdString("%d", ++n), s.group, s.account,
                        qvtext::FormatStdString("%s.%d", s.address.c_str(), s.port), s.loggedOn ? "" : "*",
                        qvtext::FormatStdString("RX:%u TX:%u", s.rx, s.tx), qvtext::TimeToText(s.active),
                        qvtext::TimeToText(s.created), s.loggedOn ? std::string() : qvtext::TimeToText(s.removed)});
        kinds.push_back(s.loggedOn ? 1 : 0);
    }
    Model().SetRows(std::move(rows), std::move(kinds));
    View()->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

std::vector<TFleetMenuEntry> CDlgMinitorRM::MenuEntries() const
{
    // The disconnect entry needs a row in range, item data 1 and bit 0 of the rights: rights 6
    // (binary 110) hide it, 7 (111) allow it.
    std::vector<TFleetMenuEntry> e{{ID_REFRESH, "刷新列表"}};
    if (m_nChosen >= 0 && m_nChosen < Model().Count() && Model().ItemData(m_nChosen) == 1 &&
        (App().m_dwRights & 1) != 0) {
        e.push_back({0, {}});
        e.push_back({ID_KICK, qvtext::FormatStdString("通知账号:%s.%s 断开", Model().Cell(m_nChosen, 1).c_str(),
                                                      Model().Cell(m_nChosen, 2).c_str())});
    }
    return e;
}

void CDlgMinitorRM::OnCommand(int id)
{
    CRMClientWnd* link = FleetHost().RMClient();
    if (id == ID_REFRESH) {
        if (link)
            link->SendKMsg({}, 0, 0, {}, KMSG_SESSION_LIST, 0, 0, {}, nullptr, 0);
        return;
    }
    // The row is tested again because the command carries only an id and the list can have changed
    // since the menu was built.
    if (id != ID_KICK || m_nChosen < 0 || m_nChosen >= Model().Count() || Model().ItemData(m_nChosen) != 1)
        return;
    const std::string data = SessionKickRequest(Model().Cell(m_nChosen, 1), Model().Cell(m_nChosen, 2));
    if (link)
        link->SendKMsg({}, 0, 0, {}, KMSG_SESSION_KICK, 0, 0, {}, data.data(), static_cast<std::int32_t>(data.size()));
}

} // namespace qvconsole
