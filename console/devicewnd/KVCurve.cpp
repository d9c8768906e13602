/*
 * Stores a curve as four parallel vectors and finds what lies under the cursor. InsertPoint and
 * RemoveAllPoints change all four together, so one index means the same point in each. HitTest
 * looks at m_screen alone, so a point inserted since the last mapping counts as off the view.
 */
#include "console/devicewnd/KVCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qvconsole {

namespace {

// In pixels and exclusive: a cursor 3 across and 2 down (distance 3.6) hits, one 4 across does
// not.
constexpr double kHitRadius = 4.0;

// a is a curve point (one off the view is never hit), b the cursor.
bool NearPoint(QPoint a, QPoint b)
{
    if (!CKVCurve::OnScreen(a))
        return false;
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return std::sqrt(dx * dx + dy * dy) < kHitRadius;
}

} // namespace

int CKVCurve::InsertPoint(double time, double value, int quality)
{
    // Inserting time 2 into 1, 2, 2, 3 gives index 1, ahead of its equals.
    const auto at = std::lower_bound(m_times.begin(), m_times.end(), time);
    // Taken before the insertion, which invalidates the iterator.
    const auto index = at - m_times.begin();
    m_times.insert(at, time);
    m_values.insert(m_values.begin() + index, value);
    m_qualities.insert(m_qualities.begin() + index, quality);
    m_screen.insert(m_screen.begin() + index, QPoint(kOffView, kOffView));
    return static_cast<int>(index);
}

void CKVCurve::RemoveAllPoints()
{
    m_times.clear();
    m_values.clear();
    m_qualities.clear();
    m_screen.clear();
}

CKVCurve::THit CKVCurve::HitTest(QPoint p) const
{
    const int count = static_cast<int>(m_screen.size());
    if (count == 0)
        return {};
    // A linear search: points off the view sit at (-1, -1), out of order for a bisection.
    int i = 0;
    // Stops at the first point right of the cursor: with x at 10, 20, 30 and the cursor at 20, i
    // is 2, so a is the point at 20 and b the one at 30.
    while (i < count && m_screen[static_cast<std::size_t>(i)].x() <= p.x())
        ++i;

    if (i == 0)
        return NearPoint(m_screen.front(), p) ? THit{true, 0} : THit{};
    if (i == count)
        return NearPoint(m_screen.back(), p) ? THit{true, count - 1} : THit{};

    const QPoint b = m_screen[static_cast<std::size_t>(i)];
    const QPoint a = m_screen[static_cast<std::size_t>(i - 1)];
    if (NearPoint(b, p))
        return {true, i};
    if (NearPoint(a, p))
        return {true, i - 1};
    if (!OnScreen(a) || !OnScreen(b))
        return {};
    // With a at (10, 100), b at (20, 200) and the cursor at x 15, the line is at y 150, so 147 to
    // 153 hit.
    if (std::abs(b.x() - a.x()) > 3) {
        const double y = a.y() + static_cast<double>(b.y() - a.y()) * (p.x() - a.x()) / (b.x() - a.x());
        if (std::fabs(y - p.y()) < kHitRadius)
            return {true, -1};
        return {};
    }
    // On a steep segment the height changes too much per pixel to compare at one x, so a y
    // strictly between the ends counts: 101 to 139 for ends at 100 and 140.
    const int lo = std::min(a.y(), b.y());
    const int hi = std::max(a.y(), b.y());
    if (p.y() > lo && p.y() < hi)
        return {true, -1};
    return {};
}

} // namespace qvconsole
