#pragma once
// CPServerListCtrl: the server monitor's list. A row whose item data names a probe thread
// takes its background from the thread's row state; other rows keep the list's own.
#include <QColor>
#include <QTreeWidget>

#include <cstdint>

namespace qvporthub {

class CPServerThread;

class CPServerListCtrl : public QTreeWidget {
public:
    explicit CPServerListCtrl(QWidget* parent = nullptr);

    // The background of a row state: 0 white, 1 grey, 2 green, 3 yellow, 4 red.
    static QColor StateColour(std::int32_t state);

    void SetRowServer(int row, CPServerThread* server);
    CPServerThread* RowServer(int row) const;
    // Paints the cells of one row from its server's row state.
    void ApplyRowColour(int row);
};

} // namespace qvporthub
