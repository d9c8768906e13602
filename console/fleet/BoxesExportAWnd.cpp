/*
 * Shows device facts of the gateways and passes requests for them, and restarts, to the platform.
 * The list has two sources: FillDeviceList builds it from the model, and OnDeviceInfoReply first
 * applies a reply to the model and then rebuilds the rows from the gateways that reply yielded.
 * Refresh joins the two, since the SNs of the rows it has just filled become the request. Export
 * works on the rows as shown.
 */
#include "console/fleet/BoxesExportAWnd.h"

#include "common/ui/ColumnFit.h"

#include "console/fleet/FleetChosenOrAll.h"
#include "console/fleet/FleetGateways.h"
#include "console/fleet/FleetHost.h"
#include "console/fleet/FleetReplies.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

#include <QTableView>

namespace qvconsole {

namespace {

// The order must match the cells DeviceInfoCells returns. Columns count from 0: the code below
// relies on SN being 1, IMEI 6 and CCID 7.
std::vector<TFleetColumn> BoxesExportAWndColumns()
{
    return {{"序号", 50},   {"SN", 160},       {"名称", 120}, {"描述", 200}, {"OSK", 50},
            {"固件版本", 80}, {"IMEI", 180},    {"CCID", 180}, {"在线状态", 80}, {"点数", 70},
            {"CSQ", 60},    {"日收数据", 80},   {"Linking", 160}};
}

} // namespace

CBoxesExportAWnd::CBoxesExportAWnd(QWidget* parent)
    : CFleetListWnd(kTemplateId, kCaption, parent, BoxesExportAWndColumns(), 1)
{
    // IMEI (15 digits) and ICCID (up to 20) whole.
    qvui::FitColumnToText(*View(), 6, QStringLiteral("000000000000000"));
    qvui::FitColumnToText(*View(), 7, QStringLiteral("00000000000000000000"));
}

void CBoxesExportAWnd::FillDeviceList()
{
    FillFromGateways([](int n, const CXBox& box) { return DeviceInfoCells(n, box, true); });
}

void CBoxesExportAWnd::OnDeviceInfoReply(const qvwire::TKMsg& msg)
{
    CXDb* db = FleetBoxList();
    if (msg.Kind() != KMSG_BOX_INFO_LIST || !db)
        return;
    // The reply is written into the model first, so the rows below show the updated gateways.
    const auto boxes = ApplyDeviceInfoReply(msg, *db);
    std::vector<CFleetListModel::Row> rows;
    rows.reserve(boxes.size());
    int n = 0;
    // Only gateways returned for this reply get a row, numbered again from 1; the list can become
    // shorter than the one the request was made from.
    for (const CXBox* box : boxes)
        rows.push_back(DeviceInfoCells(++n, *box, false));
    Model().SetRows(std::move(rows));
    // The rows were replaced, so an index kept from before could point to another gateway and a
    // restart would go to the wrong one.
    m_nChosen = -1;
}

// The commands for a single gateway depend on a chosen row.
std::vector<TFleetMenuEntry> CBoxesExportAWnd::MenuEntries() const
{
    return ChosenOrAllMenu({{ID_REFRESH, "刷新"}, {0, {}}, {ID_EXPORT, "导出 CSV文件"}, {0, {}}}, m_nChosen >= 0,
                           {{ID_SOFT_RESTART, "选中设备 软件重启"}, {ID_DEVICE_RESTART, "选中设备 *设备重启*"}},
                           {{ID_SOFT_RESTART_ALL, "全部设备 软件重启"}, {ID_DEVICE_RESTART_ALL, "全部设备 *设备重启*"}});
}

void CBoxesExportAWnd::OnCommand(int id)
{
    switch (id) {
    case ID_REFRESH:
        Refresh();
        break;
    case ID_EXPORT:
        ExportFleetCsv(this, "网关设备清单(*.csv)|*.csv|", [this] { return DeviceListCsv(Model().Rows()); });
        break;
    case ID_SOFT_RESTART:
        // Operation 1 is the software restart and 0 the device restart, both for the chosen row
        // and for the whole list.
        Restart(false, 1);
        break;
    case ID_DEVICE_RESTART:
        Restart(false, 0);
        break;
    case ID_SOFT_RESTART_ALL:
        Restart(true, 1);
        break;
    case ID_DEVICE_RESTART_ALL:
        Restart(true, 0);
        break;
    default:
        break;
    }
}

void CBoxesExportAWnd::Refresh()
{
    // The list is filled before the link is checked: it supplies the SNs for the request, and
    // without a link the user still sees what the model holds.
    FillDeviceList();
    CRMClientWnd* link = CheckFleetLink(this);
    if (!link)
        return;
    const std::vector<std::string> sns = ColumnTexts(1);
    // Kept in a named variable because the send takes a bare pointer and a length into it.
    const std::string data = DeviceInfoRequest(sns);
    ReportFleetSend(link->SendKMsg({}, 0, 0, {}, KMSG_BOX_INFO_LIST, 0, 0, {}, data.data(),
                                   static_cast<std::int32_t>(data.size())),
                    this);
}

void CBoxesExportAWnd::Restart(bool all, std::int32_t operation)
{
    // The helper picks the rows and calls the lambda with the link and an SN, so each gateway gets
    // its own restart command.
    SendToChosenOrAll(*this, all, 1, [operation](CRMClientWnd& link, const std::string& sn) {
        link.SendBoxRestart(sn, operation, 0, 0, {}, 0, 0, nullptr);
    });
}

} // namespace qvconsole
