#pragma once
// CDlgASXUserShareMgr: the logged-on account's devices with their shares; shares devices with
// another account of the app and cancels shares. Always its own link.
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ZZDlg.h"

class QComboBox;

namespace qvconsole {

class CDlgASXUserShareMgr : public CZZDlg {
public:
    static constexpr int kTemplateId = 352;
    enum : int { kCmdRefresh = 40001, kCmdShare = 40002, kCmdCancel = 40003 };
    enum : int { kDeviceList = 1099, kShareList = 1098 };

    explicit CDlgASXUserShareMgr(QWidget* parent = nullptr);

    QTreeWidget* Devices() const { return m_pDevices; }
    QTreeWidget* Shares() const { return m_pShares; }
    QComboBox* Targets() const { return m_pTarget; }
    const CASXUserBox* DeviceRecord(int row) const;

    std::unique_ptr<QMenu> ContextMenu(int listId) override;
    void OnCommand(int id) override;
    void OnShareChecked(); // 1101

protected:
    std::int32_t LoadCode() const override;
    int LoadSeconds() const override { return 8; }
    void FillLoadRequest(TZZFnMsg& msg) override;
    void OnLoadReply(const TZZFnMsg& msg) override;

private:
    void FillShares(const CASXUserBox* box);
    // The trimmed target, or empty after telling the user.
    std::string Target();
    bool Share(CASXUserBox& box, const std::string& target);

    QTreeWidget* m_pDevices = nullptr;
    QTreeWidget* m_pShares = nullptr;
    QComboBox* m_pTarget = nullptr;
    TASXMap<CASXUserBox> m_boxes;
    int m_nSelDevice = -1;
    int m_nSelShare = -1;
    bool m_bFilling = false;
};

} // namespace qvconsole
