#pragma once
// CDbPointModel: the rows of one page of the platform data point list. It keeps the points
// (owned by the gateway, which outlives its window) and formats a cell only when a view
// asks, so a page of 20000 points costs no more than its pointers.
#include <QAbstractTableModel>

#include <string>
#include <vector>

namespace qvconsole {

class CXSensor;

class CDbPointModel : public QAbstractTableModel {
public:
    enum Column : int {
        kColSeq, kColName, kColDesc, kColUid, kColDom, kColUom, kColValue, kColTime, kColQuality,
        kColumnCount
    };
    static const int kColumnWidths[kColumnCount];

    explicit CDbPointModel(QObject* parent = nullptr);

    void SetPoints(std::vector<CXSensor*> points);
    CXSensor* Point(int row) const;
    // Tells the views that the value columns (6-8) of every row may have changed.
    void RefreshValues();
    // The cell text (GBK), empty outside the table.
    std::string CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<CXSensor*> m_points;
};

} // namespace qvconsole
