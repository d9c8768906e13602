/*
 * Lists the test boxes held in the shared box list and sends commands to them over the platform
 * link. Refresh, activate and restart only send a message; the list changes when a reply reaches
 * OnTestBoxListReply, which updates the box list and then calls Fill. The filter works on the
 * boxes already held and sends nothing. Activation first asks for a server and port in the small
 * CTestBoxAxParamWnd dialog.
 */
#include "console/fleet/TestBoxMonitorWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "common/ui/ModalRunner.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/FleetReplies.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdlib>
#include <ctime>

namespace qvconsole {

using qvtext::GbkToQString;

namespace {

constexpr std::int32_t KMSG_TESTBOX_RESTART = 3007;

std::vector<TFleetColumn> TestBoxMonitorWndColumns()
{
    return {{"序号", 60}, {"SN", 160}, {"最后报告时间", 220}, {"计数器", 90}, {"状态", 80}, {"温度", 80}};
}

} // namespace

CTestBoxAxParamWnd::CTestBoxAxParamWnd(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(GbkToQString("激活内部联网通道"));
    auto* form = new QFormLayout(this);
    m_pServer = new QLineEdit(GbkToQString(App().m_strTestBoxHost), this);
    m_pPort = new QLineEdit(QStringLiteral("5191"), this);
    form->addRow(GbkToQString("目标服务器:"), m_pServer);
    form->addRow(GbkToQString("端口:"), m_pPort);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(GbkToQString("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(GbkToQString("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

std::string CTestBoxAxParamWnd::Server() const
{
    return qvtext::TrimStdString(qvtext::QStringToGbk(m_pServer->text()));
}

int CTestBoxAxParamWnd::Port() const
{
    // Text that does not start with a number gives 0, which the activate command refuses.
    return std::atoi(qvtext::QStringToGbk(m_pPort->text()).c_str());
}

CTestBoxMonitorWnd::CTestBoxMonitorWnd(QWidget* parent)
    : CFleetListWnd(kTemplateId, kCaption, parent, TestBoxMonitorWndColumns(), -1)
{
    // Sizes the time column by a sample time text, as the list has no rows yet to measure.
    qvui::FitColumnToText(*View(), 2, qvtext::GbkToQString(qvtext::TimeToText(0)));
    auto* band = new QVBoxLayout;
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(GbkToQString("只显示SN中包含字符的设备:"), this));
    m_pFilter = new QLineEdit(this);
    filterRow->addWidget(m_pFilter, 1);
    m_pStatus = new QLineEdit(this);
    m_pStatus->setReadOnly(true);
    band->addLayout(filterRow);
    band->addWidget(m_pStatus);
    // The base constructor has already added the list, so index 0 puts the filter and status lines
    // above it.
    Layout()->insertLayout(0, band);
    Fill({});
}

std::string CTestBoxMonitorWnd::StatusText() const
{
    return qvtext::QStringToGbk(m_pStatus->text());
}

void CTestBoxMonitorWnd::SetStatus(const std::string& text)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    localtime_r(&now, &tm);
    m_pStatus->setText(GbkToQString(
        qvtext::FormatStdString("%02d:%02d:%02d %s", tm.tm_hour, tm.tm_min, tm.tm_sec, text.c_str())));
}

void CTestBoxMonitorWnd::Fill(const std::string& filter)
{
    // Override cursors stack, so each call needs its restore; an early return added below would
    // leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<CFleetListModel::Row> rows;
    int n = 0;
    // Without a box list the window simply shows no rows.
    if (const CXDb* db = FleetBoxList()) {
        for (const auto& [sn, box] : db->m_mapTestBoxes) {
            // A plain substring search on the SN, so case matters: "ab" does not find "AB12". An
            // empty filter lets every box through.
            if (!filter.empty() && sn.find(filter) == std::string::npos)
                continue;
            // The number counts shown rows only, so a filtered list still runs from 1 without
            // gaps.
            rows.push_back({qvtext::FormatStdString("%d", ++n), sn, qvtext::TimeToText(box->m_tmReport),
                            qvtext::FormatStdString("%u", box->m_nCounter),
                            qvtext::FormatStdString("%d", box->m_nStatus),
                            qvtext::FormatStdString("%.2f", static_cast<double>(box->m_fTemperature))});
        }
    }
    Model().SetRows(std::move(rows));
    // The old choice must go with the old rows, or a command could hit whichever box now has that
    // row number.
    m_nChosen = -1;
    QApplication::restoreOverrideCursor();
}

void CTestBoxMonitorWnd::OnTestBoxListReply(const qvwire::TKMsg& msg)
{
    // Handled before the box list is fetched, because this notice needs only the SN of the
    // message.
    if (msg.Kind() == KMSG_TESTBOX_ACTIVATE) {
        SetStatus(msg.m_strSN + " 激活指令发出.");
        return;
    }
    CXDb* db = FleetBoxList();
    if (msg.Kind() != KMSG_TESTBOX_LIST || !db)
        return;
    int decoded = 0;
    // A reply without data changes nothing, so the rows and the chosen row stay too.
    if (!ApplyTestBoxListReply(msg, *db, decoded))
        return;
    if (decoded > 0)
        SetStatus("服务器响应");
    // Runs even when no box was decoded, since the old boxes are gone by then. It shows all boxes,
    // whatever the filter line says, until the filter command is given again.
    Fill({});
}

std::vector<TFleetMenuEntry> CTestBoxMonitorWnd::MenuEntries() const
{
    std::vector<TFleetMenuEntry> e{{ID_REFRESH, "刷新"}};
    // The base window updates m_nChosen before asking for the entries, so the device commands
    // appear only for a click on a row.
    if (m_nChosen >= 0) {
        e.push_back({0, {}});
        e.push_back({ID_ACTIVATE, "激活内置联网通道"});
        e.push_back({0, {}});
        e.push_back({ID_RESTART, "通知设备重启"});
    }
    e.push_back({0, {}});
    e.push_back({ID_FILTER, "按过滤条件显示"});
    return e;
}

void CTestBoxMonitorWnd::OnCommand(int id)
{
    switch (id) {
    case ID_REFRESH:
        // The reply comes later through OnTestBoxListReply; until then the present rows stay.
        if (CRMClientWnd* link = ConnectedFleetLink())
            link->SendKMsg({}, 0, 0, {}, KMSG_TESTBOX_LIST, 0, 0, {}, nullptr, 0);
        break;
    case ID_ACTIVATE: {
        // OnCommand is public and can be called without the menu, so the row is checked here as
        // well.
        if (m_nChosen < 0 || m_nChosen >= Model().Count())
            return;
        // Copied out before the dialog runs, so the command keeps its target even if the rows are
        // refilled meanwhile.
        const std::string sn = Model().Cell(m_nChosen, 1);
        CTestBoxAxParamWnd dlg(this);
        if (qvui::RunModal(dlg) != QDialog::Accepted)
            return;
        const std::string server = dlg.Server();
        const int port = dlg.Port();
        // Ends silently without sending: an empty server, or a port text such as "abc" that reads
        // as 0, is taken as no input.
        if (port <= 0 || server.empty())
            return;
        qvwire::CBinArchive ar(4096);
        ar.WriteString(sn);
        ar.WriteString(server);
        ar.WriteInt32(port);
        ar.WriteInt32(0);
        // The buffer is fixed at 4096 bytes; a server text too long for it cancels the command
        // instead of sending a cut body.
        if (ar.HasOverflow())
            return;
        if (CRMClientWnd* link = FleetHost().RMClient())
            link->SendKMsg(sn, 0, 0, {}, KMSG_TESTBOX_ACTIVATE, 0, 0, {}, ar.Buffer(), ar.Length());
        break;
    }
    case ID_RESTART: {
        if (m_nChosen < 0 || m_nChosen >= Model().Count())
            return;
        const std::string sn = Model().Cell(m_nChosen, 1);
        // The question names the SN that was read from the row, the same one the message is then
        // sent for.
        if (qvsys::QvMessageBox(qvtext::FormatStdString("您确认要通知 设备:%s 执行重启操作吗?", sn.c_str()), "提示",
                                qvsys::MB_YESNO, this) != qvsys::IDYES)
            return;
        qvwire::CBinArchive ar(4096);
        ar.WriteString(sn);
        ar.WriteInt32(0);
        if (ar.HasOverflow())
            return;
        if (CRMClientWnd* link = FleetHost().RMClient())
            link->SendKMsg(sn, 0, 0, {}, KMSG_TESTBOX_RESTART, 0, 0, {}, ar.Buffer(), ar.Length());
        break;
    }
    case ID_FILTER:
        // Trimmed first, so a filter of blanks becomes empty and shows all boxes.
        Fill(qvtext::TrimStdString(qvtext::QStringToGbk(m_pFilter->text())));
        break;
    default:
        break;
    }
}

} // namespace qvconsole
