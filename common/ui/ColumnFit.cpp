#include "common/ui/ColumnFit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <map>

namespace qvui {

namespace {

QString WidestDigits(const QFontMetricsF& metrics, QString text)
{
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    for (QChar& c : text)
        if (c.isDigit())
            c = widest;
    return text;
}

QHeaderView* ColumnHeader(const QAbstractItemView& view)
{
    if (auto* table = qobject_cast<const QTableView*>(&view))
        return table->horizontalHeader();
    if (auto* tree = qobject_cast<const QTreeView*>(&view))
        return tree->header();
    return nullptr;
}

// What a view's columns were given and must show; refits them when the font changes.
class CColumnFitter : public QObject {
public:
    static CColumnFitter& Of(QAbstractItemView& view)
    {
        // Found by name: the class has no meta-object of its own for findChild to tell it by.
        for (QObject* child : view.children())
            if (child->objectName() == kName)
                if (auto* fitter = dynamic_cast<CColumnFitter*>(child))
                    return *fitter;
        return *new CColumnFitter(view);
    }

    void AddSample(int column, const QString& sample)
    {
        Column& c = Remember(column);
        c.sample = sample;
        Apply(column, c);
    }
    void FitHeaders()
    {
        m_headers = true;
        Refit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_view && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
                                   event->type() == QEvent::Show))
            Refit();
        return false;
    }

private:
    struct Column {
        int given = 0;
        QString sample;
    };

    static constexpr const char* kName = "qv_column_fitter";

    explicit CColumnFitter(QAbstractItemView& view) : QObject(&view), m_view(view)
    {
        setObjectName(QLatin1String(kName));
        view.installEventFilter(this);
    }

    Column& Remember(int column)
    {
        auto it = m_columns.find(column);
        if (it == m_columns.end())
            it = m_columns.emplace(column, Column{Width(column), {}}).first;
        return it->second;
    }

    void Refit()
    {
        if (m_headers && m_view.model())
            for (int column = 0; column < m_view.model()->columnCount(); ++column)
                Remember(column);
        for (auto& [column, c] : m_columns)
            Apply(column, c);
    }

    void Apply(int column, const Column& c)
    {
        int width = c.sample.isEmpty() ? c.given : FittedColumnWidth(m_view, c.given, c.sample);
        QHeaderView* header = ColumnHeader(m_view);
        if (m_headers && header && !header->isHidden())
            width = std::max(width, header->sectionSizeHint(column));
        SetWidth(column, width);
    }

    int Width(int column) const
    {
        if (auto* table = qobject_cast<QTableView*>(&m_view))
            return table->columnWidth(column);
        if (auto* tree = qobject_cast<QTreeView*>(&m_view))
            return tree->columnWidth(column);
        return 0;
    }
    void SetWidth(int column, int width)
    {
        if (auto* table = qobject_cast<QTableView*>(&m_view))
            table->setColumnWidth(column, width);
        else if (auto* tree = qobject_cast<QTreeView*>(&m_view))
            tree->setColumnWidth(column, width);
    }

    QAbstractItemView& m_view;
    std::map<int, Column> m_columns;
    bool m_headers = false;
};

} // namespace

int FittedColumnWidth(const QAbstractItemView& view, int width, const QString& sample)
{
    const QFontMetricsF metrics(view.font());
    // The item delegates keep this margin on each side of a cell's text; one pixel more
    // for the grid line. The style elides a text that passes the room left by a fraction of
    // a pixel, so the text's width is rounded up, never to the nearest pixel.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int text = static_cast<int>(std::ceil(metrics.horizontalAdvance(WidestDigits(metrics, sample))));
    return std::max(width, text + 2 * margin + 1);
}

void FitColumnToText(QAbstractItemView& view, int column, const QString& sample)
{
    CColumnFitter::Of(view).AddSample(column, sample);
}

void FitColumnsToHeaders(QAbstractItemView& view)
{
    CColumnFitter::Of(view).FitHeaders();
}

void WidenColumnToContents(QAbstractItemView& view, int column)
{
    if (auto* table = qobject_cast<QTableView*>(&view)) {
        const int given = table->columnWidth(column);
        table->resizeColumnToContents(column);
        table->setColumnWidth(column, std::max(given, table->columnWidth(column)));
    } else if (auto* tree = qobject_cast<QTreeView*>(&view)) {
        const int given = tree->columnWidth(column);
        tree->resizeColumnToContents(column);
        tree->setColumnWidth(column, std::max(given, tree->columnWidth(column)));
    }
}

} // namespace qvui
