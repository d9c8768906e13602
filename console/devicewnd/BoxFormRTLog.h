#pragma once
// CBoxFormRTLog: the "日志检索" page, a host with one inner tab "在线日志" holding the
// device log list, to which it passes the page's notices on.
#include "console/devicewnd/BoxForm.h"

class QTabWidget;

namespace qvconsole {

class CBoxFormRTLogModule;

class CBoxFormRTLog : public CBoxForm {
public:
    explicit CBoxFormRTLog(CBoxDoc& doc, QWidget* parent = nullptr);

    // lParam 0 goes on to the list page (same wParam); other values stop here.
    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    CBoxFormRTLogModule* Module() const { return m_pModule; }
    QTabWidget* Tabs() const { return m_pTabs; }

private:
    QTabWidget* m_pTabs = nullptr;
    CBoxFormRTLogModule* m_pModule = nullptr;
};

} // namespace qvconsole
