#pragma once
// Checks on laid-out widgets, shared by the suites of every program: whether a column shows
// its text whole, whether a window shows every control whole, and what a menu draws.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

#include <string>
#include <vector>

namespace qvtest {

inline int ColumnWidth(const QAbstractItemView& view, int column)
{
    if (auto* table = qobject_cast<const QTableView*>(&view))
        return table->horizontalHeader()->sectionSize(column);
    if (auto* tree = qobject_cast<const QTreeView*>(&view))
        return tree->header()->sectionSize(column);
    return 0;
}

// The text in the view's font with the margins the item delegates keep on both sides and a
// table's grid line. The style elides a text whose width, fractions of a pixel included, passes
// the room left, so the width is not rounded.
inline bool ColumnShowsWhole(const QAbstractItemView& view, int column, const QString& text)
{
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    auto* table = qobject_cast<const QTableView*>(&view);
    const int grid = table && table->showGrid() ? 1 : 0;
    return QFontMetricsF(view.font()).horizontalAdvance(text) + 2 * margin + grid <= ColumnWidth(view, column);
}

// The application font for a scope: a larger one stands for the fonts pixel widths were not
// measured in.
class CScopedAppFont {
public:
    explicit CScopedAppFont(int pointSize) : m_previous(QApplication::font())
    {
        QFont f = m_previous;
        f.setPointSize(pointSize);
        QApplication::setFont(f);
    }
    ~CScopedAppFont() { QApplication::setFont(m_previous); }
    CScopedAppFont(const CScopedAppFont&) = delete;
    CScopedAppFont& operator=(const CScopedAppFont&) = delete;

private:
    QFont m_previous;
};

// The visible controls of a shown window that it cuts: reaching past its rectangle, or laid
// out lower than their minimum size (a compound control's own parts aside).
inline std::vector<std::string> CutControls(const QWidget& window)
{
    std::vector<std::string> cut;
    for (const QWidget* c : window.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&window) || c->isWindow() || c->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QWidget* parent = c->parentWidget();
        if (!parent || !(parent == &window || parent->layout()))
            continue; // inside a compound widget, which places its parts itself
        const QRect r(c->mapTo(&window, QPoint(0, 0)), c->size());
        // A scrolling view shows its contents by scrolling, at any height.
        const bool scrolls = qobject_cast<const QAbstractScrollArea*>(c) != nullptr;
        const QSize least = c->minimumSizeHint().expandedTo(c->minimumSize());
        if (!window.rect().contains(r) || (!scrolls && c->height() < least.height()))
            cut.push_back(std::string(c->metaObject()->className()) + " " + c->objectName().toStdString() +
                          " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                          std::to_string(r.width()) + "x" + std::to_string(r.height()));
    }
    return cut;
}

// The entries a menu draws, top to bottom: each action's data as an int, 0 for a separator.
// An entry the menu lays out without room (a separator it collapsed) is not drawn.
inline std::vector<int> ShownMenuEntries(QMenu& menu)
{
    std::vector<int> shown;
    for (QAction* a : menu.actions())
        if (a->isVisible() && !menu.actionGeometry(a).isEmpty())
            shown.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return shown;
}

} // namespace qvtest
