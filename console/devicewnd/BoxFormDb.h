#pragma once
// CBoxFormDb: the "平台数据" page of a device window. It hosts two inner pages, the point
// list ("测点列表") and the basic information ("基本信息"), and passes WM_BOX_DATA on to
// them. The inner tab last chosen in any device window is the one a new window shows.
#include "console/devicewnd/BoxForm.h"

class QTabWidget;

namespace qvconsole {

class CBoxFormDbInfo;
class CBoxFormDbSensor;

class CBoxFormDb : public CBoxForm {
public:
    explicit CBoxFormDb(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxFormDb() override;

    void OnBoxData(qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void LetGoOfBox() override;

    CBoxFormDbSensor* SensorPage() const { return m_pSensorPage; }
    CBoxFormDbInfo* InfoPage() const { return m_pInfoPage; }
    QTabWidget* InnerTabs() const { return m_pTabs; }
    // The inner tab index shared by every platform data page of the process.
    static int LastInnerTab();

private:
    QTabWidget* m_pTabs;
    CBoxFormDbSensor* m_pSensorPage;
    CBoxFormDbInfo* m_pInfoPage;
};

} // namespace qvconsole
