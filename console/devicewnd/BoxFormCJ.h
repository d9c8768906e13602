#pragma once
// CBoxFormCJ: the "定时任务" page. Shows the gateway's maintenance records as the
// maintenance page does, filled only when it is created; it can also clear them.
#include "console/devicewnd/BoxFormMM.h"

namespace qvconsole {

class CBoxFormCJ : public CBoxFormMM {
public:
    explicit CBoxFormCJ(CBoxDoc& doc, QWidget* parent = nullptr);

    // "清空": frees the gateway's maintenance records and empties this page only.
    void ClearRecords();
    void OnCommand(int id) override;
    // No page code reaches this page: it keeps its rows until it is created again.
    void OnBoxData(qvsys::WPARAM, qvsys::LPARAM) override {}
    QMenu* BuildContextMenu() override;
};

} // namespace qvconsole
