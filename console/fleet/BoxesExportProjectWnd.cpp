/*
 * Lists gateways with their library version, requests libraries from the platform and writes the
 * devices found in them to CSV. Fetch only sends requests; a new version reaches the list through
 * SetLibraryVersion or a refill from the model. The exports read the library held by the gateway
 * object, found again by the SN in column 1, not the version shown in the row. A single export
 * explains why a gateway has nothing to export, while the export of all passes over it.
 */
#include "console/fleet/BoxesExportProjectWnd.h"

#include "common/sys/MessageBox.h"
#include "common/sys/PlainName.h"
#include "common/text/StringFormat.h"
#include "common/ui/FileChooser.h"
#include "console/fleet/FleetChosenOrAll.h"
#include "console/fleet/FleetGateways.h"
#include "console/fleet/FleetHost.h"
#include "console/model/CsvExport.h"
#include "console/model/UDb.h"
#include "console/model/UDbGroup.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"

namespace qvconsole {

namespace {

std::vector<TFleetColumn> BoxesExportProjectWndColumns()
{
    return {{"序号", 50}, {"SN", 160}, {"名称", 120}, {"描述", 200}, {"工程版本", 100}};
}

// Version 0 counts as not loaded even when a library object exists.
bool LibraryLoaded(const CXBox& box)
{
    return box.m_pUDb && box.m_pUDb->m_dwVersion != 0;
}

} // namespace

// Writes one line per device, without a heading line. Gateway GW1 with device PLC under channel
// COM1 gives "GW1,COM1,PLC,GW1.COM1.PLC". Without a library the result is empty.
std::string IoObjectListCsv(const CXBox& box)
{
    std::string out;
    if (!box.m_pUDb)
        return out;
    std::vector<CUDbGroup*> devices;
    box.m_pUDb->CollectDevices(devices);
    for (const CUDbGroup* dev : devices) {
        // A device without a parent gets an empty channel, which gives "GW1,,PLC,GW1..PLC". The
        // conditional yields a temporary string, and binding it to the reference keeps it alive
        // for the loop body.
        const std::string& channel = dev->m_pParent ? dev->m_pParent->m_strName : std::string();
        out += box.m_strName + ',' + channel + ',' + dev->m_strName + ',' + box.m_strName + '.' + channel +
               '.' + dev->m_strName + "\r\n";
    }
    return out;
}

CBoxesExportProjectWnd::CBoxesExportProjectWnd(QWidget* parent)
    : CFleetListWnd(kTemplateId, kCaption, parent, BoxesExportProjectWndColumns(), 1)
{
}

void CBoxesExportProjectWnd::FillDeviceList()
{
    FillFromGateways([](int n, const CXBox& box) -> CFleetListModel::Row {
        // A gateway without a library shows 0, the same value that keeps it out of the exports.
        const int version = box.m_pUDb ? static_cast<int>(box.m_pUDb->m_dwVersion) : 0;
        return {qvtext::FormatStdString("%d", n), box.m_strSN, box.m_strName, FleetDescText(box),
                qvtext::FormatStdString("%d", version)};
    });
}

void CBoxesExportProjectWnd::SetLibraryVersion(const std::string& sn, std::uint32_t version)
{
    // Changes the one cell in place, so the numbering and the choice stay as they are. An SN that
    // is not listed is ignored.
    const int row = Model().FindSn(sn);
    if (row >= 0)
        Model().SetCells(row, 4, {qvtext::FormatStdString("%d", static_cast<int>(version))});
}

std::vector<TFleetMenuEntry> CBoxesExportProjectWnd::MenuEntries() const
{
    return ChosenOrAllMenu({{ID_REFRESH, "刷新"}, {0, {}}}, m_nChosen >= 0,
                           {{0, {}}, {ID_EXPORT, "选中导出 IO对象列表"}, {ID_FETCH, "选中设备 获取采集结构库"}},
                           {{ID_EXPORT_ALL, "全部导出 IO对象列表"}, {ID_FETCH_ALL, "全部设备 获取采集结构库"}});
}

void CBoxesExportProjectWnd::OnCommand(int id)
{
    switch (id) {
    case ID_REFRESH: FillDeviceList(); break;
    case ID_EXPORT: ExportOne(); break;
    case ID_EXPORT_ALL: ExportAll(); break;
    case ID_FETCH: Fetch(false); break;
    case ID_FETCH_ALL: Fetch(true); break;
    default: break;
    }
}

void CBoxesExportProjectWnd::ExportOne()
{
    if (m_nChosen < 0 || m_nChosen >= Model().Count())
        return;
    CXDb* db = FleetBoxList();
    // The row holds only text, so the gateway is looked up again; it may have left the model since
    // the list was filled.
    const CXBox* box = db ? db->FindBox(Model().Cell(m_nChosen, 1)) : nullptr;
    if (!box)
        return;
    if (!LibraryLoaded(*box)) {
        qvsys::QvMessageBox("该网关尚未获取IO结构对象", "提示", qvsys::MB_OK, this);
        return;
    }
    ExportFleetCsv(this, "网关IO对象列表(*.csv)|*.csv|", [box] { return IoObjectListCsv(*box); });
}

void CBoxesExportProjectWnd::ExportAll()
{
    // The folder is asked for once, before the loop, and cancelling it ends the command with
    // nothing written.
    const auto folder = qvui::ChooseFolder("选择路径:", this);
    if (!folder)
        return;
    CXDb* db = FleetBoxList();
    // Without a model the loop does not run at all.
    for (int i = 0; db && i < Model().Count(); ++i) {
        const CXBox* box = db->FindBox(Model().Cell(i, 1));
        if (!box || !LibraryLoaded(*box))
            continue;
        // Name and SN come from the platform: the file must stay one plain name in the folder.
        const auto file = qvsys::JoinPlainGbkName(*folder, box->m_strName + "-" + box->m_strSN + ".csv");
        if (!file)
            continue;
        WriteCsvFile(*file, IoObjectListCsv(*box));
    }
}

void CBoxesExportProjectWnd::Fetch(bool all)
{
    // The request has no payload; the SN it is addressed to says whose library is wanted.
    SendToChosenOrAll(*this, all, 1, [](CRMClientWnd& link, const std::string& sn) {
        link.SendKMsg(sn, 0, 0, {}, KMSG_FETCH_BOX_LIBRARY, 0, 0, {}, nullptr, 0);
    });
}

} // namespace qvconsole
