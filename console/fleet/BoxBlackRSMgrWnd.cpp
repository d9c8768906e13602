/*
 * Shows the blacklisted gateways and lets the user restore the chosen one. Requests go out through
 * the RMClient link without waiting. The answer comes back in two steps: HoldReply stores the
 * message, then OnMessage reads it, so they must run in that order. A list reply replaces both
 * m_entries and the rows, while a restore reply only changes the status line.
 */
#include "console/fleet/BoxBlackRSMgrWnd.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "console/fleet/FleetHost.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"
#include "console/model/XDb.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <ctime>

namespace qvconsole {

namespace {

std::vector<TFleetColumn> Columns()
{
    return {{"SN", 260}, {"名称", 80}, {"描述", 200}, {"拉黑时间", 140}};
}

std::string Now()
{
    return qvtext::TimeToText(static_cast<std::int32_t>(std::time(nullptr)));
}

} // namespace

CBoxBlackRSMgrWnd::CBoxBlackRSMgrWnd(QWidget* parent)
    : CFleetListWnd(kTemplateId, kCaption, parent, Columns(), 0)
{
    auto* band = new QHBoxLayout;
    auto* refresh = new QPushButton(qvtext::GbkToQString("刷新"), this);
    connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    m_pStatus = new QLineEdit(this);
    m_pStatus->setReadOnly(true);
    band->addWidget(refresh);
    band->addWidget(m_pStatus, 1);
    Layout()->insertLayout(0, band);
    // Column 3 holds times, so a formatted sample time sets its width.
    qvui::FitColumnToText(*View(), 3, qvtext::GbkToQString(qvtext::TimeToText(0)));
}

std::string CBoxBlackRSMgrWnd::StatusText() const
{
    return qvtext::QStringToGbk(m_pStatus->text());
}

void CBoxBlackRSMgrWnd::OnRefresh()
{
    // Without a link nothing is sent, yet the status is still cleared.
    if (CRMClientWnd* link = FleetHost().RMClient())
        link->SendKMsg({}, 0, 0, {}, KMSG_BLACKLIST_LIST, 0, 0, {}, nullptr, 0);
    m_pStatus->clear();
}

std::vector<TFleetMenuEntry> CBoxBlackRSMgrWnd::MenuEntries() const
{
    if (m_nChosen < 0)
        return {};
    return {{ID_RESTORE, "恢复"}};
}

void CBoxBlackRSMgrWnd::OnCommand(int id)
{
    // The chosen row is checked against the model again before its SN is taken from column 0.
    if (id != ID_RESTORE || m_nChosen < 0 || m_nChosen >= Model().Count())
        return;
    if (CRMClientWnd* link = FleetHost().RMClient())
        link->SendKMsg(Model().Cell(m_nChosen, 0), 0, 0, {}, KMSG_BOX_STATE_CHANGE, 2, 0, {}, nullptr, 0);
}

void CBoxBlackRSMgrWnd::OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM)
{
    if (code != WM_BOX_DATA || !m_pReply)
        return;
    // The rows stay as they are after a restore; a restored gateway leaves the list only with a
    // later list reply.
    if (wParam != 0) {
        m_pStatus->setText(qvtext::GbkToQString(Now() + " " + m_pReply->m_strText));
        return;
    }
    // Fewer than 4 bytes cannot hold even a count, so the previous list stays on screen.
    if (m_pReply->m_data.size() < 4)
        return;
    m_entries = ReadBlacklistReply(*m_pReply);
    std::vector<CFleetListModel::Row> rows;
    rows.reserve(m_entries.size());
    for (const TBlackBox& b : m_entries)
        rows.push_back({b.sn, b.name, b.desc, qvtext::TimeToText(b.time)});
    Model().SetRows(std::move(rows));
    // The old index could point at a different gateway in the new rows, and a restore would then
    // go to the wrong one.
    m_nChosen = -1;
    m_pStatus->setText(qvtext::GbkToQString(Now() + " 列表信息获取成功!"));
}

} // namespace qvconsole
