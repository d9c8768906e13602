// The administration dialogs with large replies: a Root pre-assignment list of 100 000
// devices decoded and listed, against decoding the body alone; a 100 000-line template loaded
// into the import list, against reading the file with the CSV reader alone. Each pair prints
// its ratio (the goal: within 3 times the baseline).
#include "console/fleet/ASXRecords.h"
#include "console/fleet/DlgASXRootAssignTo.h"
#include "console/fleet/DlgASXRootAssigned.h"
#include "console/model/CsvReader.h"
#include "console/platform/ZZFnMsg.h"
#include "testpeers/FakeZZBodies.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QAbstractItemModel>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr int kRows = 100000;

using Clock = std::chrono::steady_clock;
std::map<std::string, double> g_seconds;

void Note(const char* name, Clock::time_point t0)
{
    g_seconds[name] = std::chrono::duration<double>(Clock::now() - t0).count();
}

const std::vector<std::uint8_t>& RootBody()
{
    static const std::vector<std::uint8_t> body = [] {
        std::vector<qvpeers::FakeZZRootBox> boxes(kRows);
        for (int i = 0; i < kRows; ++i) {
            boxes[i].sn = "QV" + std::to_string(1000000 + i);
            boxes[i].uid = i;
            boxes[i].name = "gateway " + std::to_string(i);
            boxes[i].description = "pump station";
            if (i % 10 == 0)
                boxes[i].shares = {{"operator", 1700000000, 0}};
        }
        return qvpeers::FakeRootAssignedBody(boxes, nullptr);
    }();
    return body;
}

// Shows the load reply as the dialog does on a tick (no link needed).
struct RootAssignedView : qvconsole::CDlgASXRootAssigned {
    using CDlgASXRootAssigned::OnLoadReply;
};

void BM_RootListDecodeOnly(benchmark::State& state)
{
    RootBody();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        qvconsole::TASXMap<qvconsole::CASXBox> boxes;
        qvconsole::DecodeRootAssigned(RootBody(), 0, boxes);
        benchmark::DoNotOptimize(boxes.size());
        Note("decode", t0);
    }
}

void BM_RootListDecodeAndShow(benchmark::State& state)
{
    RootAssignedView dlg;
    TZZFnMsg msg;
    msg.body = RootBody();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dlg.OnLoadReply(msg);
        benchmark::DoNotOptimize(dlg.Devices()->model()->rowCount());
        Note("decode+list", t0);
    }
}

const std::filesystem::path& TemplateFile()
{
    static const std::filesystem::path file = [] {
        const auto path = std::filesystem::temp_directory_path() / "qv_bench_assign.csv";
        std::ofstream out(path);
        for (int i = 0; i < kRows; ++i)
            out << "QV" << (1000000 + i) << ",import " << i << "\n";
        return path;
    }();
    return file;
}

void BM_TemplateReadOnly(benchmark::State& state)
{
    TemplateFile();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        qvconsole::TCsvReader reader;
        reader.Open(TemplateFile());
        std::vector<std::string> fields;
        std::size_t n = 0;
        while (reader.ReadRow(fields))
            n += fields.size();
        benchmark::DoNotOptimize(n);
        Note("csv", t0);
    }
}

void BM_TemplateLoadIntoList(benchmark::State& state)
{
    qvconsole::CDlgASXRootAssignTo dlg({}, {}, {}, nullptr);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        dlg.LoadTemplate(TemplateFile());
        benchmark::DoNotOptimize(dlg.ImportList()->model()->rowCount());
        Note("csv+list", t0);
    }
}

} // namespace

BENCHMARK(BM_RootListDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RootListDecodeAndShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateLoadIntoList)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char* what, const char* base) {
        if (g_seconds[base] > 0)
            std::printf("%s: %.1f ms, %s alone: %.1f ms, ratio %.2fx\n", what, g_seconds[what] * 1e3, base,
                        g_seconds[base] * 1e3, g_seconds[what] / g_seconds[base]);
    };
    ratio("decode+list", "decode");
    ratio("csv+list", "csv");
    std::error_code ec;
    std::filesystem::remove(TemplateFile(), ec);
    std::fflush(stdout);
    return 0;
}
