/*
 * Shows the operator's devices and the shares of the selected one, and adds or removes shares.
 * OnLoadReply fills m_boxes, which owns the records; a device row carries only the map key,
 * through which its record is found again. Share and the cancel command ask the server first and
 * change the record only on success, so no reload is needed. ContextMenu stores the selected rows
 * that OnCommand later uses, so the menu must be built before its command runs.
 */
#include "console/fleet/DlgASXUserShareMgr.h"

#include "common/sys/MessageBox.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ColumnFit.h"
#include "common/wire/BinArchive.h"
#include "console/model/VQAppState.h"
#include "console/platform/ZZDefs.h"

#include <QLabel>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvconsole {

using qvtext::GbkToQString;

CDlgASXUserShareMgr::CDlgASXUserShareMgr(QWidget* parent)
    : CZZDlg(kTemplateId, "EID组内(Admin)管理员 可将设备分享给其他成员", nullptr, parent)
{
    m_bLoadPending = true;
    m_pDevices = AddReport(kDeviceList, {{"设备SN", 240}, {"属性", 50}, {"UID", 50}, {"名称", 120}, {"描述", 240}});
    m_pTarget = Add(1100, new QComboBox(this));
    m_pTarget->setEditable(true);
    auto* target = new QHBoxLayout;
    target->addWidget(AddLabel("分享操作目标账号:"));
    target->addWidget(m_pTarget, 1);
    target->addWidget(AddLabel("(进行分享操作需要把目标账号正确填写在这里)"));
    target->addWidget(AddButton(1101, "分享全部勾选设备", [this] { OnShareChecked(); }));
    auto* group = new QGroupBox(GbkToQString("分享列表"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_pShares = AddReport(kShareList, {{"指派应用", 120}, {"指派时间", 220}});
    qvui::FitColumnToText(*m_pShares, 1, GbkToQString(ZzTimeText(0)));
    groupLayout->addWidget(m_pShares);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pDevices, 2);
    layout->addLayout(target);
    layout->addWidget(group, 1);
    layout->addWidget(AddStatusLine(1035));
    resize(760, 560);
    ConnectContextMenu(m_pDevices, kDeviceList);
    ConnectContextMenu(m_pShares, kShareList);
    // Clearing and refilling the tree can change the selection. The flag keeps this handler from
    // looking up records while OnLoadReply is replacing m_boxes.
    connect(m_pDevices, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!m_bFilling)
            FillShares(DeviceRecord(FirstSelectedRow(m_pDevices)));
    });
    InitLink(App().m_strServer, App().m_nServerPort);
    StartLoadTimer();
}

std::int32_t CDlgASXUserShareMgr::LoadCode() const
{
    return ZZ_REQ_SHARE_LIST;
}

void CDlgASXUserShareMgr::FillLoadRequest(TZZFnMsg& msg)
{
    msg.strName = App().m_strEnt;
    msg.strKey = App().m_strUser;
}

void CDlgASXUserShareMgr::OnLoadReply(const TZZFnMsg& msg)
{
    m_bFilling = true;
    m_pDevices->clear();
    m_pShares->clear();
    m_boxes.clear();
    // The saved rows refer to the old lists; -1 keeps a later command from acting on whatever
    // device or share now has that number.
    m_nSelDevice = m_nSelShare = -1;
    std::vector<std::string> accounts;
    DecodeShareList(msg.body, m_boxes, accounts);
    // Clearing the box wipes the typed target, and the first item added to an empty combo box
    // becomes its current text, so the user's text is saved and put back. An empty account list
    // leaves the existing suggestions alone.
    if (!accounts.empty()) {
        const QString typed = m_pTarget->currentText();
        m_pTarget->clear();
        for (const std::string& a : accounts)
            m_pTarget->addItem(GbkToQString(a));
        m_pTarget->setEditText(typed);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_pDevices->setUpdatesEnabled(false);
    for (const auto& [key, b] : m_boxes) {
        auto* item = new QTreeWidgetItem(m_pDevices);
        const std::string cols[] = {b->sn, ZzFormat("%04X", static_cast<unsigned>(b->state)), ZzFormat("%d", b->uid),
                                    b->name, b->description};
        for (int i = 0; i < 5; ++i)
            item->setText(i, GbkToQString(cols[i]));
        // Qt draws a check box only for an item that has a check state, so it is set here even
        // though it starts unticked. OnShareChecked reads it later.
        item->setCheckState(0, Qt::Unchecked);
        // The row keeps the key and not a pointer, so a lookup in m_boxes decides whether the
        // record still exists.
        SetItemKey(item, key);
    }
    m_pDevices->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    m_bFilling = false;
}

const CASXUserBox* CDlgASXUserShareMgr::DeviceRecord(int row) const
{
    const auto it = m_boxes.find(ItemKey(row >= 0 ? m_pDevices->topLevelItem(row) : nullptr));
    // A key that m_boxes lacks gives nullptr, which FillShares takes as a request to show an empty
    // list.
    return it == m_boxes.end() ? nullptr : it->second.get();
}

void CDlgASXUserShareMgr::FillShares(const CASXUserBox* box)
{
    m_pShares->clear();
    // The share rows are rebuilt, so the row remembered for the cancel command no longer means
    // anything.
    m_nSelShare = -1;
    if (box)
        FillShareList(m_pShares, box->shares);
}

std::unique_ptr<QMenu> CDlgASXUserShareMgr::ContextMenu(int listId)
{
    // Bit 1 of the operator's rights permits sharing: rights of 6 allow it, rights of 5 do not.
    // Without it the device menu offers just the refresh.
    const bool mayShare = (App().m_dwRights & 2u) != 0;
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, int id) { AddMenuCommand(*menu, text, id); };
    if (listId == kDeviceList) {
        m_nSelDevice = FirstSelectedRow(m_pDevices);
        add("刷新列表", kCmdRefresh);
        if (m_nSelDevice >= 0 && mayShare) {
            menu->addSeparator();
            add("分享此设备", kCmdShare);
        }
        return menu;
    }
    m_nSelShare = FirstSelectedRow(m_pShares);
    // A null result stands for no menu: cancelling needs both a selected share and the right to
    // share.
    if (m_nSelShare < 0 || !mayShare)
        return nullptr;
    add("取消分享", kCmdCancel);
    return menu;
}

std::string CDlgASXUserShareMgr::Target()
{
    const std::string target = qvtext::TrimStdString(qvtext::QStringToGbk(m_pTarget->currentText()));
    // The message is shown here, so callers simply return when they get an empty string.
    if (target.empty())
        qvsys::QvMessageBox("分享目标账号不能为空!", "提示", qvsys::MB_OK, this);
    return target;
}

bool CDlgASXUserShareMgr::Share(CASXUserBox& box, const std::string& target)
{
    TZZFnMsg msg;
    msg.nCode = ZZ_REQ_SHARE_ADD;
    msg.strName = App().m_strEnt;
    msg.strKey = App().m_strUser;
    if (!SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(box.sn);
            ar.WriteString(target);
        })) {
        ReportFailure(ZZ_ERR_BUILD);
        return false;
    }
    // The record is touched only after the server has accepted the share, so a failure leaves
    // m_boxes as it was.
    if (CallAndReport(msg, 8) != 0)
        return false;
    auto share = std::make_unique<TASXShare>();
    share->account = target;
    // The time comes from the local clock and stands in until the next load replaces the record.
    share->tShare = qvsys::Time64();
    // If the device is already shared with this account, try_emplace keeps the existing entry with
    // its earlier time, and the new object is discarded.
    box.shares.try_emplace(ASXKey(target), std::move(share));
    return true;
}

void CDlgASXUserShareMgr::OnCommand(int id)
{
    switch (id) {
    case kCmdRefresh:
        SetLoadPending();
        return;
    case kCmdShare: {
        // The row was remembered when the menu was built; its key leads back to the record.
        auto it = m_boxes.find(ItemKey(m_nSelDevice >= 0 ? m_pDevices->topLevelItem(m_nSelDevice) : nullptr));
        if (it == m_boxes.end())
            return;
        const std::string target = Target();
        if (target.empty())
            return;
        if (Share(*it->second, target))
            FillShares(it->second.get());
        return;
    }
    case kCmdCancel: {
        QTreeWidgetItem* shareItem = m_nSelShare >= 0 ? m_pShares->topLevelItem(m_nSelShare) : nullptr;
        // The share list shows the shares of the device selected now, so the record comes from the
        // current selection and not from m_nSelDevice, which is set by the device menu.
        auto it = m_boxes.find(ItemKey(m_pDevices->topLevelItem(FirstSelectedRow(m_pDevices))));
        if (!shareItem || it == m_boxes.end())
            return;
        CASXUserBox& box = *it->second;
        const auto share = box.shares.find(ItemKey(shareItem));
        if (share == box.shares.end())
            return;
        TZZFnMsg msg;
        msg.nCode = ZZ_REQ_SHARE_REMOVE;
        msg.strName = App().m_strEnt;
        msg.strKey = App().m_strUser;
        // A copy is taken because the string belongs to the share record that TakeShare is asked
        // for below.
        const std::string account = share->second->account;
        SetBody(msg, [&](qvwire::CBinArchive& ar) {
            ar.WriteString(box.sn);
            ar.WriteString(account);
        });
        if (CallAndReport(msg, 8) == 0) {
            box.TakeShare(account);
            // Deleting a QTreeWidgetItem also removes it from its tree, so the list needs no
            // refill.
            delete shareItem;
            m_nSelShare = -1;
        }
        return;
    }
    default:
        return;
    }
}

void CDlgASXUserShareMgr::OnShareChecked()
{
    const std::string target = Target();
    if (target.empty())
        return;
    // Each ticked device is a request of its own, and a failure does not end the loop. A device is
    // unticked once it is shared: if the second of three fails, only that one stays ticked, and
    // another click retries it alone.
    for (int row = 0; row < m_pDevices->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_pDevices->topLevelItem(row);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const auto it = m_boxes.find(ItemKey(item));
        if (it != m_boxes.end() && Share(*it->second, target))
            item->setCheckState(0, Qt::Unchecked);
    }
    // The list on show may lack the shares just added, so it is emptied. The records already hold
    // them, and the next change of selection draws them.
    m_pShares->clear();
    m_nSelShare = -1;
}

} // namespace qvconsole
