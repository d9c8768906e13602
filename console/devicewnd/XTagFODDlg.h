#pragma once
// CXTagFODDlg: the modeless dialog that writes a value to one point of a gateway through
// the platform ("下置数据"). The point list page makes it once, then sets the point, shows
// it and restarts its refresh timer for each use; closing only hides it and forgets the
// point. The gateway's answers arrive as WM_BOX_DATA(12, point handle) from that page.
#include "common/sys/MsgTarget.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qvconsole {

class CXBox;
class CXSensor;

class CXTagFODDlg : public QDialog, public qvsys::CMsgTarget {
public:
    // Control ids (they name the controls for tests).
    enum : int {
        kIdValue = 1019, kIdSend = 1013, kIdSet1 = 1020, kIdSet0 = 1021,
        kIdCurValue = 1022, kIdCurTime = 1023, kIdCurQuality = 1024,
        kIdType = 1035, kIdResult = 1034,
    };
    static constexpr std::uint32_t kRefreshTimer = 0;
    static constexpr std::uint32_t kRefreshMs = 1000;
    // Bit of the extended rights word that allows writing tag values.
    static constexpr std::uint32_t kRightValueWrite = 0x4;
    static constexpr std::uintptr_t kPageValueWrite = 12;

    CXTagFODDlg(CXBox& box, CXSensor* point, QWidget* parent = nullptr);
    ~CXTagFODDlg() override;

    // The page's showing: point, show, timer restarted.
    void ShowFor(CXSensor* point);
    void SetSensor(CXSensor* point) { m_pSensor = point; }
    CXSensor* Sensor() const { return m_pSensor; }

    // The three buttons.
    void OnSend();
    void OnSet1();
    void OnSet0();
    // Closing: timer off, hidden, point forgotten, display refreshed once.
    void OnClose();
    // Title and current-value edits from the point.
    void RefreshDisplay();
    // Takes out and shows every queued response of the shown point; lParam is its handle.
    void OnValueWriteResponse(qvsys::LPARAM handle);

    // Control text (GBK) by id, and typing into the value edit / choosing a type.
    std::string ControlText(int id) const;
    void SetValueText(const std::string& text);
    void SetTypeIndex(int index);
    int TypeIndex() const;
    std::string TitleText() const;

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;
    void OnTimer(std::uint32_t timerId) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void OnInitDialog();
    void Write(std::int32_t vt, const std::string& value, const std::string& record);
    QLineEdit* Edit(int id) const;

    CXBox& m_box;
    CXSensor* m_pSensor;
    bool m_bInitDone = false;
    QComboBox* m_pType;
    QLineEdit* m_pValue;
    QLineEdit* m_pCurValue;
    QLineEdit* m_pCurTime;
    QLineEdit* m_pCurQuality;
    QLineEdit* m_pResult;
};

} // namespace qvconsole
