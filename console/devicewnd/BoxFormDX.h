#pragma once
// CBoxFormDX: the "现场转发" page, a host of two views: "运行参数" and "诊断信息". The
// reply handling posts WM_BOX_DATA(0) after run parameters and (1) after diagnostics.
#include "console/devicewnd/BoxForm.h"

class QTabWidget;

namespace qvconsole {

class CBoxFormDXInfo;
class CBoxFormDXDiag;

class CBoxFormDX : public CBoxForm {
public:
    explicit CBoxFormDX(CBoxDoc& doc, QWidget* parent = nullptr);

    // 0 goes to the run-parameter view, 1 to the diagnostics view, anything else nowhere.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    CBoxFormDXInfo& InfoView() const { return *m_pInfo; }
    CBoxFormDXDiag& DiagView() const { return *m_pDiag; }
    QTabWidget* Tabs() const { return m_pTabs; }

private:
    QTabWidget* m_pTabs = nullptr;
    CBoxFormDXInfo* m_pInfo = nullptr;
    CBoxFormDXDiag* m_pDiag = nullptr;
};

} // namespace qvconsole
