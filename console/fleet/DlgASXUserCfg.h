#pragma once
// CDlgASXUserCfg: one account's description, binding codes, rights and disabled flag, and its
// password. From the console menu for the operator's own account (own link; rights and flag
// read only), from the account manager for another account (lent; administrator mode).
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

class CDlgASXUserCfg : public CZZDlg {
public:
    static constexpr int kTemplateId = 347;
    // Rights check boxes 1103..1107 (bits 0..4), the disabled flag 1114 (flags bit 0).
    static constexpr int kFirstRightBox = 1103;
    static constexpr int kRightBoxes = 5;

    CDlgASXUserCfg(const std::string& group, const std::string& account, CZZModule* lent,
                   QWidget* parent = nullptr);

    void OnPasswordToggle(); // 1088
    void OnChangePassword(); // 1085
    void OnSubmit();         // 1013
    bool Loaded() const { return m_bLoaded; }

protected:
    std::int32_t LoadCode() const override;
    void FillLoadRequest(TZZFnMsg& msg) override;
    void OnLoadReply(const TZZFnMsg& msg) override;
    void OnTickState(bool connected) override;

private:
    std::string m_strGroup;
    std::string m_strAccount;
    std::uint32_t m_dwRights = 0;
    std::uint32_t m_dwFlags = 0;
    bool m_bLoaded = false;
};

} // namespace qvconsole
