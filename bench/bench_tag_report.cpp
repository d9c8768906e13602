// The field tag report with 100 000 tags in one group: showing the group (filling) and
// paging through it (scrolling) against a reference that builds one item per cell, as a
// non-virtual list would. The ratio row compares filling with the reference.
#include "common/wire/BinArchive.h"
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormUDbTagReport.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/devicewnd/ReportUDbTagRecord.h"
#include "console/model/UDb.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMdiArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// Times a tag report widget on a generated library and sets it against a standard item model built
// cell by cell. The benchmarks share one lazily built fixture, so the library is loaded once and
// the report keeps its state from one benchmark to the next. Two of them leave their last timing
// in globals, which main turns into the ratio line after the run.
constexpr int kTags = 100000;

using qvconsole::CUDb;
using qvconsole::CUDbGroup;

// db -> channel C -> device D with kTags analog tags.
std::unique_ptr<CUDb> MakeLibrary()
{
    // Every group is written as kind, name, an empty string, tag count, its tags, then subgroup
    // count and the subgroups. Writing order must match what Serialize reads.
    qvwire::CBinArchive ar(16 << 20);
    ar.WriteUInt32(1);
    ar.WriteInt32(qvconsole::UDB_KIND_ROOT);
    ar.WriteString("db");
    ar.WriteString("");
    ar.WriteInt32(0);
    ar.WriteInt32(1);
    ar.WriteInt32(qvconsole::UDB_KIND_CHANNEL);
    ar.WriteString("C");
    ar.WriteString("");
    ar.WriteInt32(0);
    ar.WriteInt32(1);
    ar.WriteInt32(qvconsole::UDB_KIND_DEVICE);
    ar.WriteString("D");
    ar.WriteString("");
    ar.WriteInt32(kTags);
    for (int i = 0; i < kTags; ++i) {
        ar.WriteInt32(1);
        ar.WriteString("AI_" + std::to_string(i));
        ar.WriteString("analog input " + std::to_string(i));
        ar.WriteInt32(i + 1);
        // Two values share one integer: 2 in the low byte and 3 in the next, 770 in all.
        ar.WriteInt32(2 | (3 << 8));
    }
    ar.WriteInt32(0);
    ar.WriteInt32(0);
    auto udb = std::make_unique<CUDb>();
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, ar.Buffer(), ar.Length());
    udb->Serialize(in);
    return udb;
}

// Members initialise in declaration order and die in reverse: device needs udb loaded, and the
// report goes before the document, template and library it was built on.
struct Fixture {
    std::unique_ptr<CUDb> udb = MakeLibrary();
    CUDbGroup* device = udb->m_arrGroups[0]->m_arrGroups[0].get();
    QMdiArea area;
    qvconsole::CModuleMultiDocTemplate tmpl{&area};
    qvconsole::CBoxDoc doc{tmpl};
    qvconsole::CBoxFormUDbTagReport report{doc};
    Fixture()
    {
        report.resize(1200, 800);
        report.show();
    }
};

// Made on first use, destroyed before the application object.
std::unique_ptr<Fixture> g_fixture;

Fixture& Shared()
{
    // Widgets need a live QApplication, so the fixture cannot be a plain global built before main.
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// Each iteration overwrites its figure, so the last one counts; 0 means the benchmark did not run.
double g_fillSeconds = 0;
double g_referenceSeconds = 0;

void BM_ShowGroup(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.report.ShowGroup(f.device, 0);
        // Runs the pending events inside the timed span, so deferred layout and painting count as
        // filling.
        QApplication::processEvents();
        benchmark::DoNotOptimize(f.report.Record().rowCount());
        g_fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["rows"] = f.report.Record().rowCount();
}

void BM_ScrollPages(benchmark::State& state)
{
    Fixture& f = Shared();
    f.report.ShowGroup(f.device, 0);
    QScrollBar* bar = f.report.View()->verticalScrollBar();
    int pos = 0;
    for (auto _ : state) {
        // Jumps 97 pages and wraps within 0..maximum. With a page of 25 and a maximum of 99975,
        // 99425 is followed by 101850 % 99976 = 1874.
        pos = (pos + bar->pageStep() * 97) % (bar->maximum() + 1);
        bar->setValue(pos);
        // grab() paints at once, without waiting for the event loop.
        benchmark::DoNotOptimize(f.report.View()->viewport()->grab());
    }
}

// Reference: one item per cell, as a list that copies every tag would build.
void BM_ReferenceItemPerCell(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The model owns its items and frees them after the clock is read, so teardown is not
        // timed.
        QStandardItemModel model(kTags, qvconsole::CReportUDbTagRecord::kColumnCount);
        for (int r = 0; r < kTags; ++r)
            for (int c = 0; c < qvconsole::CReportUDbTagRecord::kColumnCount; ++c)
                model.setItem(r, c, new QStandardItem(f.report.Record().data(f.report.Record().index(r, c)).toString()));
        benchmark::DoNotOptimize(model.rowCount());
        g_referenceSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
}

} // namespace

// Registration order matters: the reference reads cells from the record that the earlier
// benchmarks filled.
BENCHMARK(BM_ShowGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceItemPerCell)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this comes first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Left to static destruction, the widgets would outlive app, which is local to main.
    g_fixture.reset();
    // A filtered run leaves a figure at 0, and then no ratio is printed. Filling in 2 ms against
    // 300 ms gives 150.0x.
    if (g_fillSeconds > 0 && g_referenceSeconds > 0)
        std::printf("fill: %.3f ms, item-per-cell reference: %.3f ms, ratio %.1fx\n", g_fillSeconds * 1e3,
                    g_referenceSeconds * 1e3, g_referenceSeconds / g_fillSeconds);
    std::fflush(stdout);
    return 0;
}
