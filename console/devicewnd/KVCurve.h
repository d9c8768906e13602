#pragma once
// CKVCurve: one curve of the trend chart, a time-ordered series of (time, value, quality)
// points. The screen positions are recomputed by the chart before every drawing.
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

namespace qvconsole {

class CKVCurve {
public:
    // What a hit test found: a point (index >= 0), a segment (index -1), or nothing.
    struct THit {
        bool hit = false;
        int index = -1;
    };
    // Pixel position of a point that lies outside the view.
    static constexpr int kOffView = -1;

    CKVCurve() = default;
    explicit CKVCurve(std::string name) : m_strName(std::move(name)) {}

    // Inserts before the first point whose time is equal or later; returns its index.
    int InsertPoint(double time, double value, int quality);
    void RemoveAllPoints();
    // Tells where pixel p lies on this curve, from the screen points of the last drawing.
    THit HitTest(QPoint p) const;

    std::size_t Count() const { return m_times.size(); }
    static bool OnScreen(QPoint p) { return p.x() != kOffView || p.y() != kOffView; }

    int m_bSelected = 0;
    int m_bVisible = 1;
    std::string m_strName;
    std::uint32_t m_crColor = 0xFF0000; // COLORREF 0x00BBGGRR: RGB(0, 0, 255)
    int m_nPenStyle = 0;                // solid
    int m_nBadPenStyle = 2;             // dotted
    int m_nPenWidth = 1;
    std::vector<QPoint> m_screen;
    std::vector<double> m_values;
    std::vector<double> m_times;
    std::vector<int> m_qualities;
};

// A COLORREF: red in the low byte.
constexpr std::uint32_t KVRgb(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}

} // namespace qvconsole
