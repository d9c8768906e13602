// Drawing of the trend chart: axes, labels, curves and the cursor information.
#include "console/devicewnd/KVCurveCtrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"

namespace qvconsole {

using qvtext::FormatStdString;
using qvtext::GbkToQString;

namespace {

QColor ToQColor(std::uint32_t cr)
{
    // The red byte is the lowest, so 0x000000FF gives pure red and 0x00FF0000 pure blue; the top
    // byte is ignored.
    return QColor(static_cast<int>(cr & 0xFF), static_cast<int>((cr >> 8) & 0xFF),
                  static_cast<int>((cr >> 16) & 0xFF));
}

// The GDI pen styles by number: solid, dash, dot, dash-dot, dash-dot-dot, none.
Qt::PenStyle ToQtPenStyle(int style)
{
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

} // namespace

// A double truncated to whole seconds as a time the clock helpers take.
std::int64_t CKVCurveCtrl::WholeSeconds(double t)
{
    const double w = std::trunc(t);
    // The negated test also catches NaN, which fails every comparison. Casting NaN, an infinity or
    // a value beyond the 64-bit range would be undefined, so these become 0.
    if (!(std::fabs(w) < 9.0e15))
        return 0;
    return static_cast<std::int64_t>(w);
}

std::vector<CKVCurveCtrl::TLabel>
CKVCurveCtrl::TimeLabels(const std::function<int(const std::string&)>& width) const
{
    std::vector<TLabel> all;
    const double span = m_dViewMax - m_dViewMin;
    // No labels without curves, or when a tenth of the span is too small to tell neighbours apart;
    // a NaN span ends here too.
    if (m_curves.empty() || !(std::fabs(span / 10) > kFltEpsilon))
        return all;
    int widest = 0;
    for (int t = 0; t <= 10; ++t) {
        const qvsys::SYSTEMTIME st = qvsys::ToLocalTime(WholeSeconds(m_dViewMin + span * t / 10));
        // Multiplying before dividing keeps the integer error below one pixel and puts the last
        // label exactly a full width from the left.
        TLabel label{FormatStdString("%2d:%02d:%02d", st.wHour, st.wMinute, st.wSecond),
                     m_plot.left + m_plot.Width() * t / 10};
        widest = std::max(widest, width(label.text));
        all.push_back(std::move(label));
    }
    // All eleven texts are measured first because the widest decides for the whole axis. With a
    // widest text of 50 and a plot 500 wide, 550 > 500, so only the six even labels stay, both
    // ends included.
    const bool evenOnly = 11 * widest > m_plot.Width();
    std::vector<TLabel> out;
    for (int t = 0; t <= 10; ++t)
        if (!evenOnly || t % 2 == 0)
            out.push_back(all[static_cast<std::size_t>(t)]);
    return out;
}

std::vector<CKVCurveCtrl::TLabel> CKVCurveCtrl::ValueLabels(int textHeight) const
{
    std::vector<TLabel> out;
    const double span = m_dValueMax - m_dValueMin;
    if (m_curves.empty() || !(std::fabs(span / 10) > kFltEpsilon))
        return out;
    const bool evenOnly = 11 * textHeight > m_plot.Height();
    for (int t = 0; t <= 10; ++t) {
        if (evenOnly && t % 2 != 0)
            continue;
        // Rounded to hundredths in floating point: no integer to overflow for large values.
        const double n = std::trunc((m_dValueMin + span * t / 10) * 100 + 0.5);
        // Pixel rows grow downwards, so positions count up from the bottom and the smallest value
        // sits there.
        out.push_back({FormatStdString("%.2f", n / 100), m_plot.bottom - m_plot.Height() * t / 10});
    }
    return out;
}

void CKVCurveCtrl::DrawAxes(QPainter& p)
{
    const TRect& r = m_plot;
    p.setPen(QPen(ToQColor(m_crText), 1, Qt::SolidLine));
    p.setBrush(ToQColor(m_crBack));
    // A one-pixel outline reaches one pixel past the rectangle's size, so starting at -1 keeps the
    // left and top edges just outside the plot. The brush also fills the plot's background here,
    // before the grid goes on top.
    p.drawRect(QRect(r.left - 1, r.top - 1, r.Width() + 1, r.Height() + 1));
    p.setBrush(Qt::NoBrush);

    p.setPen(QPen(ToQColor(m_crGrid), 1, ToQtPenStyle(m_nGridPenStyle)));
    // Only the nine inner lines are drawn, at the same tenths as the labels; the frame already
    // marks the ends.
    for (int i = 1; i <= 9; ++i) {
        const int y = r.top + r.Height() * i / 10;
        const int x = r.left + r.Width() * i / 10;
        p.drawLine(r.left, y, r.right, y);
        p.drawLine(x, r.top, x, r.bottom);
    }

    p.setPen(ToQColor(m_crText));
    const QFontMetrics fm = p.fontMetrics();
    const int h = fm.height();
    if (!m_strTitle.empty())
        p.drawText(QRect(r.left, r.bottom + h + 15, r.Width(), h), Qt::AlignHCenter | Qt::AlignTop,
                   GbkToQString(m_strTitle));
    if (!m_strCaption.empty())
        p.drawText(QPoint(r.left, 5 + fm.ascent()), GbkToQString(m_strCaption));

    // TimeLabels gets this painter's own font metrics, so its thinning matches the text as it is
    // really drawn.
    const auto width = [&fm](const std::string& s) { return fm.horizontalAdvance(GbkToQString(s)); };
    for (const TLabel& l : TimeLabels(width)) {
        const int w = width(l.text);
        p.drawText(QRect(l.pos - w / 2, r.bottom + h / 2, w, h), Qt::AlignCenter, GbkToQString(l.text));
    }

    if (!m_strValueTitle.empty()) {
        // The rotation turns the whole coordinate system, so the state is saved and restored;
        // otherwise the value labels below would come out rotated as well.
        p.save();
        p.translate(r.left - 60, r.top + (r.Height() + h) / 2);
        p.rotate(-90);
        p.drawText(QPoint(0, fm.ascent()), GbkToQString(m_strValueTitle));
        p.restore();
    }

    for (const TLabel& l : ValueLabels(h)) {
        const QString text = GbkToQString(l.text);
        const int w = fm.horizontalAdvance(text);
        p.drawText(QRect(r.left - 2 - w, l.pos - h / 2, w, h), Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

void CKVCurveCtrl::DrawCurve(QPainter& p, const CKVCurve& c)
{
    const QColor colour = ToQColor(c.m_crColor);
    const QPen good(colour, c.m_nPenWidth, ToQtPenStyle(c.m_nPenStyle));
    const QPen bad(colour, c.m_nPenWidth, ToQtPenStyle(c.m_nBadPenStyle));
    const std::size_t n = c.Count();
    if (n == 1) {
        if (CKVCurve::OnScreen(c.m_screen[0])) {
            // A lone point has no segment to draw, so it becomes a square whose side is the pen
            // width rounded up to even: width 1 gives 2, width 3 gives 4.
            const int side = 2 * ((c.m_nPenWidth + 1) / 2);
            p.fillRect(QRect(c.m_screen[0].x() - side / 2, c.m_screen[0].y() - side / 2, side, side), colour);
        }
        return;
    }

    // Runs of segments that share a pen go out as one polyline each.
    QPolygon run;
    bool runBad = false;
    const auto flush = [&] {
        if (run.size() > 1) {
            p.setPen(runBad ? bad : good);
            p.drawPolyline(run);
        }
        run.clear();
    };
    const auto lineTo = [&](QPoint from, QPoint to, bool isBad) {
        // A run goes on only while the pen stays the same and the new segment starts where the
        // last one ended; otherwise it is drawn and a new one begins at the segment's start.
        if (run.isEmpty() || isBad != runBad || run.back() != from) {
            flush();
            runBad = isBad;
            run.append(from);
        }
        if (run.back() != to)
            run.append(to);
        else if (run.size() == 1)
            run.append(to); // a zero-length segment still shows as a dot
    };

    bool drawing = false;
    QPoint last;
    for (std::size_t i = 0; i < n; ++i) {
        const QPoint s = c.m_screen[i];
        const double t = c.m_times[i];
        // The flag belongs to the segment ending at this point: a non-zero quality at either end
        // makes it bad.
        const bool isBad = c.m_qualities[i] != 0 || (i > 0 && c.m_qualities[i - 1] != 0);
        if (!CKVCurve::OnScreen(s)) {
            if (drawing && t > m_dViewMax) {
                // Leaving on the right: end at the right edge on the line to this point.
                const double t0 = c.m_times[i - 1];
                // Linear interpolation at the view's end. For a view ending at 100 and points (90,
                // 10) and (110, 30) the value is 10 + 20 * 10 / 20 = 20. An earlier point exists
                // because drawing is set only after one was on screen.
                const double v = c.m_values[i - 1] +
                                 (c.m_values[i] - c.m_values[i - 1]) * (m_dViewMax - t0) / (t - t0);
                lineTo(last, QPoint(m_plot.right, ValueToY(v)), isBad);
                // Stopping here relies on the times being in ascending order: nothing later could
                // come back into view.
                break;
            }
            // Any other off-screen point breaks the line, and the next visible point starts afresh
            // instead of being joined across the gap.
            drawing = false;
            continue;
        }
        if (!drawing) {
            drawing = true;
            last = s;
            if (i > 0 && c.m_times[i - 1] < m_dViewMin) {
                // Entering from the left: start where the segment crosses the left edge.
                const double t0 = c.m_times[i - 1];
                const double v0 = c.m_values[i - 1];
                // Equal times would divide by zero, so the earlier value is used as it is.
                const int y = t == t0 ? ValueToY(v0)
                                      : ValueToY(v0 + (c.m_values[i] - v0) * (m_dViewMin - t0) / (t - t0));
                lineTo(QPoint(m_plot.left, y), s, isBad);
            }
        } else {
            lineTo(last, s, isBad);
            last = s;
        }
    }
    // The last run is still pending when the loop ends or breaks, and would be lost without this.
    flush();

    if (c.m_bSelected) {
        p.setPen(good);
        p.setBrush(Qt::NoBrush);
        // The markers grow with the pen, staying one pixel wider in radius than the line; they use
        // the good pen even on points of bad quality.
        const int radius = c.m_nPenWidth + 1;
        for (const QPoint& s : c.m_screen)
            if (CKVCurve::OnScreen(s))
                p.drawEllipse(s, radius, radius);
    }
}

void CKVCurveCtrl::DrawCurves(QPainter& p)
{
    // Curves are painted in list order, so a later one covers an earlier one where they cross.
    // DrawCurve is never called with an empty curve.
    for (const auto& c : m_curves)
        if (c->m_bVisible && c->Count() > 0)
            DrawCurve(p, *c);
}

void CKVCurveCtrl::DrawCursorInfo(QPainter& p)
{
    if (!m_cursor)
        return;
    const QPoint at = *m_cursor;
    const TRect& r = m_plot;
    // The right and bottom edges count as outside, so a cursor exactly on them shows nothing.
    if (at.x() < r.left || at.x() >= r.right || at.y() < r.top || at.y() >= r.bottom)
        return;
    p.setPen(QPen(ToQColor(m_crText), 1, Qt::SolidLine));
    if (m_bCrossHair) {
        p.drawLine(at.x(), r.top, at.x(), r.bottom);
        p.drawLine(r.left, at.y(), r.right, at.y());
    }
    if (!m_bReadout)
        return;
    // The pair holds the time first and the value second; without one the cross hair stays but no
    // text is drawn.
    const auto tv = PixelToValue(at);
    if (!tv)
        return;
    const qvsys::SYSTEMTIME st = qvsys::ToLocalTime(WholeSeconds(tv->first));
    const QString text = GbkToQString(FormatStdString("%.2f  [%03d-%02d-%02d %2d:%02d:%02d]", tv->second,
                                                      st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                                                      st.wSecond));
    const QFontMetrics fm = p.fontMetrics();
    const int w = fm.horizontalAdvance(text);
    p.drawText(QRect(r.right - w, r.top - 2 - fm.height(), w, fm.height()), Qt::AlignRight | Qt::AlignBottom,
               text);
}

void CKVCurveCtrl::Render(QPainter& p, QSize client, bool white)
{
    const QColor back = white ? QColor(255, 255, 255) : ToQColor(m_crBack);
    p.fillRect(QRect(QPoint(0, 0), client), back);
    // Etched edge along the left and top sides.
    p.setPen(QColor(160, 160, 160));
    p.drawLine(0, 0, client.width() - 1, 0);
    p.drawLine(0, 0, 0, client.height() - 1);
    p.setPen(QColor(255, 255, 255));
    p.drawLine(1, 1, client.width() - 1, 1);
    p.drawLine(1, 1, 1, client.height() - 1);

    // The plot rectangle must be set before anything else is drawn, since the axes, curves and
    // cursor all take their positions from m_plot.
    m_plot = PlotFor(client);
    // DrawAxes fills the plot with m_crBack, so a white rendering swaps the member for that one
    // call and then puts the configured colour back.
    const std::uint32_t savedBack = m_crBack;
    if (white)
        m_crBack = KVRgb(255, 255, 255);
    DrawAxes(p);
    m_crBack = savedBack;
    // DrawCurve reads each curve's m_screen, so this comes after the new m_plot is known and
    // before the curves are drawn.
    UpdateScreenPoints();
    DrawCurves(p);
    DrawCursorInfo(p);
}

} // namespace qvconsole
