#pragma once
// CCVEventQueryDlg: "查询条件设置", the time range of an app-event query. Its result is
// from and to as the 6001 request carries them: a range in seconds, or all events
// (from 0) with to 0 for the normal order and 1 for the reverse order. A confirmed range
// is remembered for the next query of any device window.
#include <QDialog>

#include <cstdint>

class QDateTimeEdit;

namespace qvconsole {

class CCVEventQueryDlg : public QDialog {
public:
    // Quick buttons (1061..1065 set the pickers; 1066 and 1067 close at once).
    enum : int {
        kIdToday = 1061, kIdThisMonth = 1062, kIdYesterday = 1063, kIdLastThreeDays = 1064,
        kIdLastMonth = 1065, kIdQueryAll = 1066, kIdQueryAllReverse = 1067,
    };

    explicit CCVEventQueryDlg(QWidget* parent = nullptr);
    // The same dialog over another remembered range; withAll adds the two buttons that
    // query all events.
    CCVEventQueryDlg(QWidget* parent, std::int64_t& rememberedFrom, std::int64_t& rememberedTo,
                     bool withAll);

    // A quick button pressed (the current time from the clock source).
    void OnQuick(int id);
    // "确定": a range whose end is later than its start is remembered and closes the
    // dialog; otherwise "时间选择有误" and the dialog stays open.
    void OnOK();

    // The pickers as seconds since 1970.
    std::int64_t Start() const;
    std::int64_t End() const;
    void SetPickers(std::int64_t start, std::int64_t end);

    std::int32_t m_nFrom = 0;
    std::int32_t m_nTo = 0;

private:
    std::int64_t& m_rFrom;
    std::int64_t& m_rTo;
    QDateTimeEdit* m_pStart = nullptr;
    QDateTimeEdit* m_pEnd = nullptr;
};

} // namespace qvconsole
