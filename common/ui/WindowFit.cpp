#include "common/ui/WindowFit.h"

#include "common/sys/TsanMarks.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace qvui {

int TitleFitWidth(const QWidget& window)
{
    const QFontMetrics metrics(QApplication::font());
    // An icon and three buttons of about the title bar's height, and their spacing.
    const int frame = 6 * metrics.height();
    return std::max(window.width(), metrics.horizontalAdvance(window.windowTitle()) + frame);
}

int TextFitWidth(const QWidget& edit, int characters)
{
    const QFontMetrics metrics(edit.font());
    // The frame and inner margins of a line edit, about one character on each side.
    return metrics.averageCharWidth() * (characters + 2);
}

namespace {

// What a control needs at least: its layout's minimum, else its minimum size hint; a
// header the height of its captions.
int NeededHeight(const QWidget& w)
{
    if (auto* header = qobject_cast<const QHeaderView*>(&w))
        return header->orientation() == Qt::Horizontal ? header->sizeHint().height() : 0;
    if (qobject_cast<const QAbstractScrollArea*>(&w))
        return 0;
    int need = w.minimumSizeHint().height();
    if (QLayout* layout = w.layout())
        need = std::max(need, layout->totalMinimumSize().height());
    return need;
}

// The parts Qt builds inside its own controls (named qt_...) size themselves.
bool IsQtPart(const QWidget& w)
{
    return w.objectName().startsWith(QLatin1String("qt_"));
}

void FitTree(QWidget& w)
{
    for (QObject* child : w.children())
        if (auto* c = qobject_cast<QWidget*>(child); c && !c->isWindow() && !IsQtPart(*c))
            FitTree(*c);
    if (w.isWindow() || w.maximumHeight() >= QWIDGETSIZE_MAX)
        return;
    const int need = NeededHeight(w);
    if (need <= w.maximumHeight())
        return;
    if (w.minimumHeight() == w.maximumHeight())
        w.setFixedHeight(need);
    else
        w.setMaximumHeight(need);
}

class CWindowFitFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A posted message is marked acquired by its receiver, which this filter runs before.
        qvsys::MarkAcquired(event);
        // Polish comes once, before the window's layout is first activated and it is shown.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow())
                FitCappedHeights(*w);
        }
        return false;
    }
};

} // namespace

void FitCappedHeights(QWidget& window)
{
    FitTree(window);
}

int BandHeight(const QWidget& band, int given)
{
    return std::max(given, NeededHeight(band));
}

void InstallWindowFit()
{
    static QPointer<CWindowFitFilter> installed;
    if (installed || !qApp)
        return;
    installed = new CWindowFitFilter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace qvui
