/*
 * Holds the chart's curves, its value and time ranges and the mouse handling. MapToScreen and
 * PixelToValue convert between those ranges and the plot rectangle m_plot, which LayoutFor sets
 * from the client size and the margins. UpdateScreenPoints has to run again after a change of
 * points, ranges or plot, because the mouse handlers hit-test the pixels it stored. The handlers
 * change the cursor or the selection and then ask for a repaint; a selection is offered to the
 * owner through m_notify, which can refuse it.
 */
#include "console/devicewnd/KVCurveCtrl.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/text/qt/QtText.h"

namespace qvconsole {

using qvtext::FormatStdString;
using qvtext::GbkToQString;

namespace {

// A pixel offset computed in double, kept inside what an int and the painter can hold:
// a value far above the range still lands "above the plot", not in undefined behaviour.
int ClampedPixel(double d)
{
    // NaN would pass through std::clamp unchanged, and converting it to int is undefined.
    if (std::isnan(d))
        return 0;
    return static_cast<int>(std::clamp(d, -1.0e8, 1.0e8));
}

} // namespace

CKVCurveCtrl::CKVCurveCtrl(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering would
    // give no tooltip.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    // Promises Qt that painting covers the whole widget, so Qt does not erase it first; Render
    // must leave no pixel undrawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_strToolTip = "Control ToolTips";
}

CKVCurveCtrl::~CKVCurveCtrl() = default;

int CKVCurveCtrl::AddCurve(const std::string& name)
{
    if (name.empty())
        return -1;
    for (const auto& c : m_curves)
        if (c->m_strName == name)
            return -1;
    auto curve = std::make_unique<CKVCurve>(name);
    curve->m_crColor = KVRgb(63, 71, 204);
    // The curves are held by pointer, so what GetCurve returned stays valid when this vector
    // grows.
    m_curves.push_back(std::move(curve));
    return static_cast<int>(m_curves.size()) - 1;
}

CKVCurve* CKVCurveCtrl::GetCurve(int index) const
{
    if (index < 0 || index >= CurveCount())
        return nullptr;
    return m_curves[static_cast<std::size_t>(index)].get();
}

bool CKVCurveCtrl::AddPoint(int quality, double time, double value, CKVCurve* curve)
{
    if (!curve)
        return false;
    curve->InsertPoint(time, value, quality);
    // The flag belongs to the control, not to a curve: the first point added to any curve replaces
    // the range, and later ones widen it. A first value of -50 gives d = 5 and the range -55 to
    // -45.
    if (m_bFirstPointReset) {
        m_bFirstPointReset = false;
        // Around the magnitude, so that a negative first point gives max above min.
        const double d = std::fabs(value) * 0.1;
        m_dValueMax = value + d;
        m_dValueMin = value - d;
    } else {
        ExpandRange(value);
    }
    return true;
}

void CKVCurveCtrl::ExpandRange(double v)
{
    // NaN and infinity leave the range alone, although AddPoint has stored the point by then.
    if (!std::isfinite(v))
        return;
    // The step is a tenth of the weight of the leading digit of |v| ("%.0f" digits), in
    // floating point: values of more than ten digits neither overflow nor shrink the step.
    const std::string digits = FormatStdString("%.0f", std::fabs(v));
    // For 345.6 the digits are "346", so the step is 100 * 0.1 = 10 and the range must reach from
    // 335.6 to 355.6. Magnitudes that print as one digit use a step of 0.1.
    const double step = std::trunc(std::pow(10.0, static_cast<double>(digits.size()) - 1.0)) * 0.1;
    if (v + step > m_dValueMax)
        m_dValueMax = v + step;
    if (v - step < m_dValueMin)
        m_dValueMin = v - step;
}

// Does not move m_plot; new margins count from the next PlotFor call.
void CKVCurveCtrl::SetMargins(int left, int top, int right, int bottom)
{
    m_nMarginLeft = left;
    m_nMarginTop = top;
    m_nMarginRight = right;
    m_nMarginBottom = bottom;
}

// Takes the maximum first, whereas SetViewTimeRange takes the minimum first; all are doubles, so a
// mix-up compiles.
void CKVCurveCtrl::SetValueRange(double max, double min)
{
    m_dValueMax = max;
    m_dValueMin = min;
}

void CKVCurveCtrl::SetViewTimeRange(double min, double max)
{
    m_dViewMin = min;
    m_dViewMax = max;
}

void CKVCurveCtrl::SetCaption(const std::string& gbk) { m_strCaption = gbk; }
void CKVCurveCtrl::SetTitle(const std::string& gbk) { m_strTitle = gbk; }

// With the default margins, a client of 800 by 600 gives left 79, top 49, right 729, bottom 559: a
// plot 650 wide and 510 high.
CKVCurveCtrl::TRect CKVCurveCtrl::PlotFor(QSize client) const
{
    // The client rectangle moved one pixel up and left, then shrunk by the margins.
    return TRect{-1 + m_nMarginLeft, -1 + m_nMarginTop, client.width() - 1 - m_nMarginRight,
                 client.height() - 1 - m_nMarginBottom};
}

int CKVCurveCtrl::ValueToY(double value) const
{
    // The caller must have ruled out an empty value range, as MapToScreen does. Adding 0.5 before
    // the truncation rounds to the nearest pixel. With height 510, bottom 559 and the range 0 to
    // 100, value 50 gives 255.5, cut to 255, so y is 304.
    const double d = m_plot.Height() * (value - m_dValueMin) / (m_dValueMax - m_dValueMin) + 0.5;
    return m_plot.bottom - ClampedPixel(d);
}

std::optional<QPoint> CKVCurveCtrl::MapToScreen(double time, double value) const
{
    // The two span tests also protect the divisions here and in ValueToY from a zero divisor. A
    // value above the maximum is let through, so that a curve can leave the plot at its top.
    if (time < m_dViewMin || m_dViewMax <= m_dViewMin || time > m_dViewMax || value < m_dValueMin ||
        m_dValueMax <= m_dValueMin)
        return std::nullopt;
    const double dx = m_plot.Width() * (time - m_dViewMin) / (m_dViewMax - m_dViewMin) + 0.5;
    return QPoint(m_plot.left + ClampedPixel(dx), ValueToY(value));
}

std::optional<std::pair<double, double>> CKVCurveCtrl::PixelToValue(QPoint p) const
{
    if (m_curves.empty() || p.x() < m_plot.left || p.x() >= m_plot.right || p.y() < m_plot.top ||
        p.y() >= m_plot.bottom || m_plot.Width() <= 0 || m_plot.Height() <= 0)
        return std::nullopt;
    // The cast comes before the division; in integers the quotient would be 0 for every pixel
    // inside the plot.
    const double t =
        m_dViewMin + static_cast<double>(p.x() - m_plot.left) / m_plot.Width() * (m_dViewMax - m_dViewMin);
    // Counted down from the maximum because y grows downwards: with top 49, height 510 and the
    // range 0 to 100, y 304 gives 255 / 510 and so 50.
    const double v =
        m_dValueMax - static_cast<double>(p.y() - m_plot.top) / m_plot.Height() * (m_dValueMax - m_dValueMin);
    return std::make_pair(t, v);
}

void CKVCurveCtrl::UpdateScreenPoints()
{
    for (auto& c : m_curves) {
        c->m_screen.resize(c->Count());
        // Points that do not map still get an entry, the off-view mark that HitTest recognises, so
        // that indexes stay equal across the curve's vectors.
        for (std::size_t i = 0; i < c->Count(); ++i)
            c->m_screen[i] = MapToScreen(c->m_times[i], c->m_values[i])
                                 .value_or(QPoint(CKVCurve::kOffView, CKVCurve::kOffView));
    }
}

QImage CKVCurveCtrl::Grab()
{
    // A new QImage has undefined pixels, so Render is asked for the white background below.
    QImage image(size(), QImage::Format_RGB32);
    QPainter p(&image);
    // A painter on an image does not pick up the widget's font by itself.
    p.setFont(font());
    Render(p, size(), true);
    return image;
}

void CKVCurveCtrl::paintEvent(QPaintEvent*)
{
    // Qt paints widgets double-buffered already: no memory context of our own.
    QPainter p(this);
    Render(p, size(), false);
}

// Without a handler the answer is 0, which callers take as consent. Time and value stay 0 when
// there is no curve or the pixel lies outside the plot.
int CKVCurveCtrl::Notify(int code, CKVCurve* curve, int index, QPoint at)
{
    if (!m_notify)
        return 0;
    TNMCurveCtrl nm;
    nm.code = code;
    nm.curve = curve;
    nm.index = index;
    if (curve) {
        if (const auto tv = PixelToValue(at)) {
            nm.time = tv->first;
            nm.value = tv->second;
        }
    }
    return m_notify(nm);
}

void CKVCurveCtrl::OnMouseMove(QPoint at)
{
    m_cursor = at;
    // The first curve hit, in the order they were added, ends the search even if it is not
    // selected; OnLButtonDown picks its curve the same way.
    for (const auto& c : m_curves) {
        const CKVCurve::THit hit = c->HitTest(at);
        if (!hit.hit)
            continue;
        if (c->m_bSelected && hit.index >= 0) {
            const auto i = static_cast<std::size_t>(hit.index);
            const double t = c->m_times[i];
            const std::int64_t whole = WholeSeconds(t);
            // For t = 1000.25, whole is 1000 and ms is 250.
            const int ms = static_cast<int>((t - static_cast<double>(whole)) * 1000);
            const qvsys::SYSTEMTIME st = qvsys::ToLocalTime(whole);
            m_strToolTip = FormatStdString("%.2f  {Q=%d} [%03d-%02d-%02d %2d:%02d:%02d.%03d]", c->m_values[i],
                                           c->m_qualities[i], st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                                           st.wSecond, ms);
            // The text is kept in any case, so ToolTipText() works on a hidden control; just the
            // popup needs a visible one.
            if (isVisible())
                QToolTip::showText(mapToGlobal(at), GbkToQString(m_strToolTip), this);
        }
        break;
    }
    // Repaints even when no curve was hit, since the stored cursor position has changed.
    update();
}

void CKVCurveCtrl::OnMouseLeave()
{
    m_cursor.reset();
    update();
}

void CKVCurveCtrl::OnLButtonDown(QPoint at, bool toggle)
{
    QToolTip::hideText();
    CKVCurve* hitCurve = nullptr;
    int hitIndex = -1;
    for (const auto& c : m_curves) {
        const CKVCurve::THit hit = c->HitTest(at);
        if (hit.hit) {
            hitCurve = c.get();
            hitIndex = hit.index;
            break;
        }
    }
    if (toggle) {
        if (hitCurve) {
            const bool select = !hitCurve->m_bSelected;
            // Set before the owner is told, so that its handler sees the new state; a non-zero
            // answer puts the old one back. Other curves keep their selection.
            hitCurve->m_bSelected = select ? 1 : 0;
            if (Notify(select ? CKVN_SELECT : CKVN_UNSELECT, hitCurve, hitIndex, at) != 0)
                hitCurve->m_bSelected = select ? 0 : 1;
        }
    } else {
        // A plain click clears every curve without sending CKVN_UNSELECT. If the owner then
        // refuses the new selection, no curve remains selected.
        for (auto& c : m_curves)
            c->m_bSelected = 0;
        if (hitCurve) {
            hitCurve->m_bSelected = 1;
            if (Notify(CKVN_SELECT, hitCurve, hitIndex, at) != 0)
                hitCurve->m_bSelected = 0;
        } else {
            // The answer is ignored, as there is no selection left to cancel.
            Notify(CKVN_EMPTYCLICK, nullptr, -1, at);
        }
    }
    update();
}

void CKVCurveCtrl::OnRButtonDown()
{
    // Target 0 means that nobody asked for right clicks; the message carries no position.
    if (m_rightClickWnd)
        qvsys::PostMsg(m_rightClickWnd, WM_RBUTTONDOWN, 0, 0);
}

void CKVCurveCtrl::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
}

void CKVCurveCtrl::mousePressEvent(QMouseEvent* event)
{
    // Shift and Ctrl act alike, either one making a left click a toggle; buttons other than left
    // and right do nothing here.
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint(),
                      (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0);
    else if (event->button() == Qt::RightButton)
        OnRButtonDown();
}

void CKVCurveCtrl::leaveEvent(QEvent*)
{
    OnMouseLeave();
}

} // namespace qvconsole
