#pragma once
// CDlgASXEntCfg: an app's description, binding codes and options. From the console menu for
// the logged-on account's app (own link), from the group manager for a listed app (lent).
#include "console/fleet/ZZDlg.h"

namespace qvconsole {

struct CASXEnt;

class CDlgASXEntCfg : public CZZDlg {
public:
    static constexpr int kTemplateId = 346;
    CDlgASXEntCfg(const CASXEnt* ent, CZZModule* lent, QWidget* parent = nullptr);

    void OnFetchCode(); // 1087
    void OnSubmit();    // 1013

protected:
    std::int32_t LoadCode() const override;
    void FillLoadRequest(TZZFnMsg& msg) override;
    void OnLoadReply(const TZZFnMsg& msg) override;
    void OnTickState(bool connected) override;
};

} // namespace qvconsole
