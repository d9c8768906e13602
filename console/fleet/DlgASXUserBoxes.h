#pragma once
// CDlgASXUserBoxes: the devices of one account, opened by the account manager (lent link).
#include "console/fleet/ASXRecords.h"
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

class CDlgASXUserBoxes : public CZZDlg {
public:
    static constexpr int kTemplateId = 350;
    CDlgASXUserBoxes(const std::string& group, const std::string& account, CZZModule* lent,
                     QWidget* parent = nullptr);

    QTreeWidget* List() const { return m_pList; }

protected:
    std::int32_t LoadCode() const override;
    void FillLoadRequest(TZZFnMsg& msg) override;
    void OnLoadReply(const TZZFnMsg& msg) override;

private:
    std::string m_strGroup;
    std::string m_strAccount;
    QTreeWidget* m_pList = nullptr;
    TASXMap<CASXUserBox> m_boxes;
};

} // namespace qvconsole
