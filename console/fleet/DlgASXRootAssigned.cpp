/*
 * Shows the devices beside the shares of the selected one, and sends the requests that cancel a
 * share or clear the list. OnLoadReply decodes into m_boxes, which owns the records, while m_rows
 * holds plain pointers to them for the model's cells. Selecting a device fills the share list from
 * its record. A reload therefore empties the model, then m_rows, then m_boxes, and m_bRefilling
 * keeps selection signals out meanwhile.
 */
#include "console/fleet/DlgASXRootAssigned.h"

#include "console/fleet/ASXReportModel.h"

#include "common/sys/MessageBox.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

CDlgASXRootAssigned::CDlgASXRootAssigned(QWidget* parent) : CZZDlg(kTemplateId, "Root指派管理", nullptr, parent)
{
    m_bLoadPending = true;
    m_pDevices = AddModelReport(kDeviceList,
                                {{"设备SN", 260}, {"UID", 50}, {"名称(预指派应用)", 120}, {"描述(预指派时间)", 160},
                                 {"指派个数", 60}},
                                m_pDeviceModel);
    m_pShares = AddReport(kShareList, {{"分享账号", 120}, {"分享时间", 220}});
    qvui::FitColumnToText(*m_pDevices, 3, GbkToQString(ZzTimeText(0))); // a pre-assignment's time
    qvui::FitColumnToText(*m_pShares, 1, GbkToQString(ZzTimeText(0)));
    auto* current = new QHBoxLayout;
    current->addWidget(AddLabel("当前选中:"));
    current->addWidget(AddEdit(1034, true), 1);
    current->addWidget(AddButton(1, "退出"));
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_pDevices, 3);
    lists->addWidget(m_pShares, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(current);
    layout->addLayout(lists);
    layout->addWidget(AddStatusLine(1035));
    resize(900, 520);
    ConnectContextMenu(m_pDevices, kDeviceList);
    ConnectContextMenu(m_pShares, kShareList);
    // A Qt view has a selection model only once its model is set, so this must come after
    // AddModelReport.
    connect(m_pDevices->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnDeviceSelection(); });
    InitLink(App().m_strServer, App().m_nServerPort);
    StartLoadTimer();
}

CDlgASXRootAssigned::~CDlgASXRootAssigned()
{
    // The rows point into the records, which go before the view does.
    m_pDeviceModel->Reset(0, {});
}

std::int32_t CDlgASXRootAssigned::LoadCode() const
{
    return ZZ_REQ_ROOT_ASSIGNED_LIST;
}

void CDlgASXRootAssigned::OnLoadReply(const TZZFnMsg& msg)
{
    // Stays set to the end of the refill, so that a selection signal on the way does not make
    // OnDeviceSelection read half-replaced records.
    m_bRefilling = true;
    m_pDeviceModel->Reset(0, {});
    m_rows.clear();
    m_pShares->clear();
    m_boxes.clear();
    // Both indexes refer to the lists just emptied; -1 makes a share command do nothing until a
    // new share is selected.
    m_nSelDevice = m_nSelShare = -1;
    SetControlText(1034, {});
    DecodeRootAssigned(msg.body, msg.nSection, m_boxes);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_rows.reserve(m_boxes.size());
    // The pointers stay valid as long as m_boxes keeps its records. Walking the map gives the rows
    // its key order.
    for (const auto& entry : m_boxes)
        m_rows.push_back(entry.second.get());
    m_pDeviceModel->Reset(static_cast<int>(m_rows.size()), [this](int row, int column) {
        return DeviceCell(*m_rows[static_cast<std::size_t>(row)], column);
    });
    QApplication::restoreOverrideCursor();
    m_bRefilling = false;
}

std::string CDlgASXRootAssigned::DeviceCell(const CASXBox& b, int column)
{
    // A pre-assignment shows its app and time; a listed device its uid, texts and share count.
    const bool pre = !b.assignedApp.empty();
    // The kind of row depends only on whether assignedApp is filled. For an app named shop, column
    // 2 shows shop, and the uid and share count stay blank.
    switch (column) {
    case 0:
        return b.sn;
    case 1:
        return pre ? std::string() : ZzFormat("%d", b.uid);
    case 2:
        return pre ? b.assignedApp : b.name;
    case 3:
        return pre ? ZzTimeText(b.tAssigned) : b.description;
    case 4:
        return pre ? std::string() : ZzFormat("%d", b.shareCount);
    default:
        return {};
    }
}

const CASXBox* CDlgASXRootAssigned::DeviceRecord(int row) const
{
    // Turns a row outside the list, such as the -1 of an empty selection, into null, so callers
    // need to test only the pointer.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)] : nullptr;
}

void CDlgASXRootAssigned::OnDeviceSelection()
{
    if (m_bRefilling)
        return;
    // Cleared before the record is looked up, so losing the selection also empties the share list.
    m_pShares->clear();
    m_nSelShare = -1;
    const CASXBox* box = DeviceRecord(FirstSelectedRow(m_pDevices));
    if (!box)
        return;
    FillShareList(m_pShares, box->shares);
    SetControlText(1034, ZzFormat("%s %s %s", box->sn.c_str(), box->name.c_str(), box->description.c_str()));
}

std::unique_ptr<QMenu> CDlgASXRootAssigned::ContextMenu(int listId)
{
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, int id) { AddMenuCommand(*menu, text, id); };
    if (listId == kDeviceList) {
        m_nSelDevice = FirstSelectedRow(m_pDevices);
        add("刷新列表", kCmdRefresh);
        menu->addSeparator();
        add("清空预分配列表", kCmdClear);
        return menu;
    }
    m_nSelShare = FirstSelectedRow(m_pShares);
    // The only command here acts on a share, so without one there is no menu to show.
    if (m_nSelShare < 0)
        return nullptr;
    add("取消分享", kCmdCancelShare);
    return menu;
}

void CDlgASXRootAssigned::OnCommand(int id)
{
    switch (id) {
    case kCmdRefresh:
        SetLoadPending();
        return;
    case kCmdClear: {
        if (qvsys::QvMessageBox("您确认进行列表清空操作吗?", "提示", qvsys::MB_YESNO, this) != qvsys::IDYES)
            return;
        TZZFnMsg msg;
        // Carries no name or key: the request is for the list as a whole.
        msg.nCode = ZZ_REQ_ROOT_CLEAR;
        // A clear that failed or timed out may still have reached the server: reload either way.
        CallAndReport(msg, 5);
        SetLoadPending();
        return;
    }
    case kCmdCancelShare: {
        // The share is the one recorded when the menu was built, while the device is read from the
        // current selection. The command goes on only if both are found.
        QTreeWidgetItem* shareItem = m_nSelShare >= 0 ? m_pShares->topLevelItem(m_nSelShare) : nullptr;
        const CASXBox* selected = DeviceRecord(FirstSelectedRow(m_pDevices));
        const auto it = m_boxes.find(selected ? ASXKey(selected->sn) : std::string());
        if (!shareItem || it == m_boxes.end())
            return;
        CASXBox& box = *it->second;
        // The row's key leads back to the share record, so the account sent comes from the data
        // and not from the displayed text.
        const auto share = box.shares.find(ItemKey(shareItem));
        if (share == box.shares.end())
            return;
        // A copy, so the text passed to TakeShare does not live in the share record that call
        // works on.
        const std::string account = share->second->account;
        TZZFnMsg msg;
        msg.nCode = ZZ_REQ_ROOT_CANCEL_SHARE;
        msg.strName = account;
        msg.strKey = box.sn;
        // The record and the row are changed only after the call succeeds; on a failure both stay
        // as they were. No reload is requested.
        if (CallAndReport(msg, 8) == 0) {
            box.TakeShare(account);
            // Deleting a QTreeWidgetItem also takes it out of its tree.
            delete shareItem;
            m_nSelShare = -1;
        }
        return;
    }
    default:
        return;
    }
}

} // namespace qvconsole
