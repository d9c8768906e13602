#pragma once
// CCVEventDetailDlg: "应用事件详情", every field of one app event as a property list.
// Modeless and reused: the app events page makes it once and refills it; closing only
// hides it, so it comes back at its last size and place.
#include <QDialog>

namespace qvwire {
struct TAppEvent;
}

class QTableView;

namespace qvconsole {

class CRecordRowsModel;

class CCVEventDetailDlg : public QDialog {
public:
    static constexpr int kRowCount = 21;

    CCVEventDetailDlg();

    // Replaces the rows with the 21 properties of the event. The caller shows the dialog.
    void ShowEvent(const qvwire::TAppEvent& event);

    const CRecordRowsModel& Model() const { return *m_pModel; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CRecordRowsModel* m_pModel = nullptr;
    QTableView* m_pList = nullptr;
};

} // namespace qvconsole
