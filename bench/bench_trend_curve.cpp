// One repaint of the trend chart with 100 000 points into an image, against a reference
// that draws the same screen points one line per segment, as a per-segment move-and-line
// loop would. The ratio row compares the two.
#include "console/devicewnd/KVCurveCtrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kPoints = 100000;
constexpr QSize kSize(1200, 600);

struct Fixture {
    qvconsole::CKVCurveCtrl chart;
    qvconsole::CKVCurve* curve = nullptr;
    QImage image{kSize, QImage::Format_RGB32};
    Fixture()
    {
        chart.resize(kSize);
        chart.SetMargins(80, 30, 30, 40);
        curve = chart.GetCurve(chart.AddCurve("MyCurve"));
        const double t0 = 1700000000;
        for (int i = 0; i < kPoints; ++i) {
            // A noisy sine; one point in fifty of bad quality, so the pens alternate.
            const double v = 100 * std::sin(i / 500.0) + (i * 7919 % 13);
            chart.AddPoint(i % 50 == 0 ? 1 : 0, t0 + i, v, curve);
        }
        chart.SetViewTimeRange(t0, t0 + kPoints);
        chart.SetReadout(true);
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& Shared()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

double g_paintSeconds = 0;
double g_referenceSeconds = 0;

void BM_TrendCurveRepaint100k(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QPainter p(&f.image);
        f.chart.Render(p, kSize, false);
        p.end();
        benchmark::DoNotOptimize(f.image.constBits());
        g_paintSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["points"] = kPoints;
}

// Reference: the same screen points, one drawLine per segment with the pen set each time.
void BM_ReferenceLinePerSegment(benchmark::State& state)
{
    Fixture& f = Shared();
    {
        QPainter p(&f.image);
        f.chart.Render(p, kSize, false); // screen points of this size
    }
    const auto& pts = f.curve->m_screen;
    const QPen good(QColor(63, 71, 204), 1, Qt::SolidLine);
    const QPen bad(QColor(63, 71, 204), 1, Qt::DotLine);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QPainter p(&f.image);
        p.fillRect(QRect(QPoint(0, 0), kSize), Qt::white);
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const bool isBad = f.curve->m_qualities[i] != 0 || f.curve->m_qualities[i - 1] != 0;
            p.setPen(isBad ? bad : good);
            p.drawLine(pts[i - 1], pts[i]);
        }
        p.end();
        benchmark::DoNotOptimize(f.image.constBits());
        g_referenceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

} // namespace

BENCHMARK(BM_TrendCurveRepaint100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLinePerSegment)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    if (g_paintSeconds > 0 && g_referenceSeconds > 0)
        std::printf("repaint of %d points: %.3f ms, line-per-segment reference: %.3f ms, ratio %.1fx\n", kPoints,
                    g_paintSeconds * 1e3, g_referenceSeconds * 1e3, g_referenceSeconds / g_paintSeconds);
    std::fflush(stdout);
    return 0;
}
