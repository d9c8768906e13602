#pragma once
// CKVCurveCtrl: the console's trend chart. A plot with a ten-by-ten grid, time labels
// below, value labels on the left, titles, curves of (time, value, quality) points, a
// cross-hair with a value readout, tooltips on points and click selection of curves.
// Three coordinate spaces: values (time in seconds since 1970 and the measured value,
// both doubles), the plot rectangle in client pixels, and the client area.
#include "common/sys/MsgTarget.h"
#include "console/devicewnd/KVCurve.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QImage;
class QPainter;

namespace qvconsole {

inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;

class CKVCurveCtrl : public QWidget {
public:
    static constexpr int kCtrlId = 60002;
    // Notification codes to the owner; a non-zero answer to SELECT/UNSELECT cancels.
    static constexpr int CKVN_SELECT = -104;
    static constexpr int CKVN_UNSELECT = -105;
    static constexpr int CKVN_EMPTYCLICK = -106;
    static constexpr double kFltEpsilon = 1.1920928955078125e-7;
    static constexpr double kHalfFltMax = 1.7014117331926443e38;

    struct TNMCurveCtrl {
        int idFrom = kCtrlId;
        int code = 0;
        CKVCurve* curve = nullptr;
        int index = -1;
        double time = 0;
        double value = 0;
    };
    using NotifyHandler = std::function<int(const TNMCurveCtrl&)>;

    // A rectangle with exclusive right and bottom, as the drawing arithmetic uses it.
    struct TRect {
        int left = 0, top = 0, right = 0, bottom = 0;
        int Width() const { return right - left; }
        int Height() const { return bottom - top; }
        bool operator==(const TRect&) const = default;
    };
    // One axis label: its text (GBK) and the pixel it is centred on.
    struct TLabel {
        std::string text;
        int pos = 0;
        bool operator==(const TLabel&) const = default;
    };

    explicit CKVCurveCtrl(QWidget* parent = nullptr);
    ~CKVCurveCtrl() override;

    // -1 for an empty name or one already used (compared with case); else the new index.
    int AddCurve(const std::string& name);
    CKVCurve* GetCurve(int index) const;
    int CurveCount() const { return static_cast<int>(m_curves.size()); }
    // Inserts the point and widens the value range; false for a null curve.
    bool AddPoint(int quality, double time, double value, CKVCurve* curve);
    // Widens the range so that v fits with a step of a tenth of its leading digit's weight.
    void ExpandRange(double v);

    void SetMargins(int left, int top, int right, int bottom);
    void SetGridPenStyle(int style) { m_nGridPenStyle = style; }
    void SetCrossHair(bool on) { m_bCrossHair = on; }
    void SetReadout(bool on) { m_bReadout = on; }
    void SetFirstPointReset(bool on) { m_bFirstPointReset = on; }
    void SetValueRange(double max, double min);
    void SetViewTimeRange(double min, double max);
    void SetCaption(const std::string& gbk);
    void SetTitle(const std::string& gbk);
    void SetRightClickWnd(qvsys::MsgTargetId target) { m_rightClickWnd = target; }
    void SetNotifyHandler(NotifyHandler handler) { m_notify = std::move(handler); }

    double ValueMax() const { return m_dValueMax; }
    double ValueMin() const { return m_dValueMin; }
    double ViewMin() const { return m_dViewMin; }
    double ViewMax() const { return m_dViewMax; }
    const std::string& Caption() const { return m_strCaption; }
    bool Readout() const { return m_bReadout; }
    bool CrossHair() const { return m_bCrossHair; }

    // The plot for a client area of the given size (client moved one pixel up and left,
    // shrunk by the margins); Plot() is the one of the last drawing or layout.
    TRect PlotFor(QSize client) const;
    const TRect& Plot() const { return m_plot; }
    void LayoutFor(QSize client) { m_plot = PlotFor(client); }

    // Value space to plot pixels: nullopt outside the view, below the value range or with
    // an empty span (a value above the range maps above the plot).
    std::optional<QPoint> MapToScreen(double time, double value) const;
    // Plot pixel to (time, value): nullopt without curves or outside the plot.
    std::optional<std::pair<double, double>> PixelToValue(QPoint p) const;
    void UpdateScreenPoints();

    // Labels of the last layout: the 11 time labels (only even t when they do not fit)
    // and the value labels, each measured by `extent` (width for time, height for value).
    std::vector<TLabel> TimeLabels(const std::function<int(const std::string&)>& width) const;
    std::vector<TLabel> ValueLabels(int textHeight) const;

    // Draws the whole control into p for a client of the given size; with white, on a
    // white background (the picture export).
    void Render(QPainter& p, QSize client, bool white = false);
    // The control as a picture of its size with a white background.
    QImage Grab();

    // Mouse handling, reachable by tests. The cursor is in client pixels.
    void OnMouseMove(QPoint p);
    void OnLButtonDown(QPoint p, bool toggle);
    void OnRButtonDown();
    void OnMouseLeave();
    const std::string& ToolTipText() const { return m_strToolTip; }

    // Seconds since 1970 truncated toward zero; 0 for what no clock can show.
    static std::int64_t WholeSeconds(double t);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int ValueToY(double value) const;
    void DrawAxes(QPainter& p);
    void DrawCurves(QPainter& p);
    void DrawCurve(QPainter& p, const CKVCurve& curve);
    void DrawCursorInfo(QPainter& p);
    int Notify(int code, CKVCurve* curve, int index, QPoint at);

    std::vector<std::unique_ptr<CKVCurve>> m_curves;
    std::string m_strCaption;
    std::string m_strTitle;
    std::string m_strValueTitle;
    std::string m_strToolTip;
    qvsys::MsgTargetId m_rightClickWnd = 0;
    NotifyHandler m_notify;
    bool m_bReadout = false;
    bool m_bCrossHair = false;
    bool m_bFirstPointReset = true;
    // Both ends 0 until an owner sets them: no time labels, no points drawn.
    double m_dViewMin = 0;
    double m_dViewMax = 0;
    double m_dValueMax = -kHalfFltMax;
    double m_dValueMin = kHalfFltMax;
    int m_nMarginLeft = 80, m_nMarginTop = 50, m_nMarginRight = 70, m_nMarginBottom = 40;
    std::uint32_t m_crBack = KVRgb(255, 255, 255);
    std::uint32_t m_crGrid = KVRgb(192, 192, 192);
    std::uint32_t m_crText = KVRgb(0, 0, 0);
    int m_nGridPenStyle = 2;
    TRect m_plot;
    std::optional<QPoint> m_cursor;
};

} // namespace qvconsole
