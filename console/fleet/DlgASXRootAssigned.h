#pragma once
// CDlgASXRootAssigned: the devices with their shares and the pending Root pre-assignments;
// cancels a share or clears the list. Own link; one load try per refresh.
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

class CDlgASXRootAssigned : public CZZDlg {
public:
    static constexpr int kTemplateId = 351;
    enum : int { kCmdRefresh = 40001, kCmdClear = 40002, kCmdCancelShare = 40003 };
    enum : int { kDeviceList = 1094, kShareList = 1052 };

    explicit CDlgASXRootAssigned(QWidget* parent = nullptr);
    ~CDlgASXRootAssigned() override;

    QTreeView* Devices() const { return m_pDevices; }
    QTreeWidget* Shares() const { return m_pShares; }
    const CASXBox* DeviceRecord(int row) const;

    std::unique_ptr<QMenu> ContextMenu(int listId) override;
    void OnCommand(int id) override;

protected:
    std::int32_t LoadCode() const override;
    int LoadSeconds() const override { return 8; }
    bool OneTryPerRefresh() const override { return true; }
    void OnLoadReply(const TZZFnMsg& msg) override;

private:
    void OnDeviceSelection();
    static std::string DeviceCell(const CASXBox& box, int column);

    QTreeView* m_pDevices = nullptr;
    CASXReportModel* m_pDeviceModel = nullptr;
    std::vector<const CASXBox*> m_rows; // the device list's rows, in map order
    QTreeWidget* m_pShares = nullptr;
    TASXMap<CASXBox> m_boxes;
    int m_nSelDevice = -1;
    int m_nSelShare = -1;
    bool m_bRefilling = false;
};

} // namespace qvconsole
