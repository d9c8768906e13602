// The device administration windows with 100 000 gateways, each against a baseline of the
// same run: filling the device information list against formatting its cells alone, a
// statistics reply applied to its list against decoding the reply alone, and the
// DeviceListCsv export against one write of bytes of the same size. Each pair prints its
// ratio (the goal: within 3 times the baseline).
#include "common/ui/FileChooser.h"
#include "common/wire/BinArchive.h"
#include "console/fleet/BoxesExportAWnd.h"
#include "console/fleet/BoxesRxCommST0Wnd.h"
#include "console/fleet/FleetReplies.h"
#include "console/model/CsvExport.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "testpeers/FakeFleetReplies.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace qvconsole;

constexpr int kRows = 100000;

using Clock = std::chrono::steady_clock;
// Seconds by label, filled by Note during the runs and read by the ratio lambda in main.
// Assignment overwrites, so each label keeps the time of its last iteration, not a mean.
std::map<std::string, double> g_seconds;

void Note(const char* name, Clock::time_point t0)
{
    g_seconds[name] = std::chrono::duration<double>(Clock::now() - t0).count();
}

// Serial of gateway i at a fixed width of ten characters: 0 gives "QV10000000" and 99999 gives
// "QV10099999". MakeGateways and StatsReply both take their serials from here, so each statistics
// entry names an existing gateway.
std::string Sn(int i)
{
    return "QV" + std::to_string(10000000 + i);
}

void MakeGateways()
{
    App().m_pXDb = std::make_unique<CXDb>();
    qvwire::CBinArchive ar(kRows * 96 + 64);
    ar.WriteInt32(1);
    // The count comes before the entries, so the loop below has to write exactly this many, with
    // the same fields in the same order for each.
    ar.WriteInt32(kRows);
    for (int i = 0; i < kRows; ++i) {
        ar.WriteString(Sn(i));
        ar.WriteInt32(i + 1);
        ar.WriteInt32(0);
        ar.WriteInt32(0);
        ar.WriteString("gateway " + std::to_string(i));
        ar.WriteString("pump station");
        for (int k = 0; k < 5; ++k)
            ar.WriteString({});
        ar.WriteString("0;1;0");
        ar.WriteString({});
    }
    // The payload is copied into a string that lives until the function ends, so the pointer given
    // to the loading archive stays valid throughout the merge.
    const std::string bytes(ar.Payload());
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::string> sns;
    App().m_pXDb->MergeBoxList(in, sns);
    // These fields are set on the boxes directly, which is possible only after the merge has put
    // them into the new database.
    for (const auto& box : App().m_pXDb->Boxes()) {
        box->m_strFwVer = "1.3.0.20";
        box->m_strImei = "863540012345678";
        box->m_strCcid = "89860112345678901234";
        box->m_strLink1 = "4G";
        box->m_strDayRx = "12MB";
    }
}

qvwire::TKMsg StatsReply()
{
    std::vector<qvpeers::FakeOnlineStat> entries(kRows);
    // The cast keeps the low 16 bits, so this field repeats after 65536 rows: entry 65536 holds 0
    // and entry 99999 holds 34463.
    for (int i = 0; i < kRows; ++i)
        entries[i] = {Sn(i), 0, 1700000000, static_cast<std::uint16_t>(i), 3};
    qvwire::TKMsg m;
    m.m_nKind = KMSG_ONLINE_STATS;
    m.m_data = qvpeers::OnlineStatsReplyData(entries);
    return m;
}

void BM_CellsOnly(benchmark::State& state)
{
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::vector<std::vector<std::string>> rows;
        // Reserving up front keeps regrowth of the outer vector out of the baseline. The rows are
        // freed after Note, so their destruction is not in the noted time either.
        rows.reserve(kRows);
        int n = 0;
        for (const auto& box : App().m_pXDb->Boxes())
            rows.push_back(DeviceInfoCells(++n, *box, true));
        benchmark::DoNotOptimize(rows.size());
        Note("cells", t0);
    }
}

void BM_FillDeviceList(benchmark::State& state)
{
    // One window serves all iterations, so its construction is not timed, and from the second pass
    // on FillDeviceList works on a list that was filled before.
    CBoxesExportAWnd wnd(nullptr);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        wnd.FillDeviceList();
        benchmark::DoNotOptimize(wnd.Model().Count());
        Note("fill list", t0);
    }
}

void BM_StatsDecodeOnly(benchmark::State& state)
{
    const qvwire::TKMsg reply = StatsReply();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ReadOnlineStatsReply(reply).size());
        Note("decode", t0);
    }
}

void BM_StatsApply(benchmark::State& state)
{
    const qvwire::TKMsg reply = StatsReply();
    CBoxesRxCommST0Wnd wnd(nullptr);
    // The list is filled before timing starts, so the reply meets rows with the same serials and
    // only OnStatisticsReply is measured.
    wnd.FillDeviceList();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        wnd.OnStatisticsReply(reply);
        benchmark::DoNotOptimize(wnd.Model().Count());
        Note("apply reply", t0);
    }
}

std::filesystem::path CsvFile()
{
    return std::filesystem::temp_directory_path() / "qv_bench_devices.csv";
}

void BM_WriteBytesOnly(benchmark::State& state)
{
    CBoxesExportAWnd wnd(nullptr);
    wnd.FillDeviceList();
    // The CSV text is built once, just for its length. The loop then writes that many 'x' bytes,
    // so the baseline holds the file write without any formatting.
    const std::string bytes(DeviceListCsv(wnd.Model().Rows()).size(), 'x');
    for (auto _ : state) {
        const auto t0 = Clock::now();
        WriteCsvFile(CsvFile(), bytes);
        Note("write", t0);
    }
}

void BM_ExportDeviceListCsv(benchmark::State& state)
{
    CBoxesExportAWnd wnd(nullptr);
    wnd.FillDeviceList();
    // The replacement chooser answers at once with the fixed path, so no dialog waits for a user.
    // The previous chooser is kept and put back after the loop.
    auto previous = qvui::SetFileChooser([](const qvui::FileChooserRequest&) { return std::optional(CsvFile()); });
    for (auto _ : state) {
        const auto t0 = Clock::now();
        wnd.OnCommand(CBoxesExportAWnd::ID_EXPORT);
        Note("csv export", t0);
    }
    qvui::SetFileChooser(std::move(previous));
}

} // namespace

BENCHMARK(BM_CellsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillDeviceList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBytesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDeviceListCsv)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that; "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Must precede the runs, as the benchmarks read the gateways from App().m_pXDb.
    MakeGateways();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char* what, const char* base) {
        // A label that never ran, for example because of a benchmark filter, reads as 0 here;
        // without a base time there is no line and no division by zero. With 0.040 s for the base
        // and 0.100 s for the other, the ratio prints as 2.50x.
        if (g_seconds[base] > 0)
            std::printf("%s: %.1f ms, %s alone: %.1f ms, ratio %.2fx\n", what, g_seconds[what] * 1e3, base,
                        g_seconds[base] * 1e3, g_seconds[what] / g_seconds[base]);
    };
    ratio("fill list", "cells");
    ratio("apply reply", "decode");
    ratio("csv export", "write");
    std::error_code ec;
    // The error_code overload does not throw, so a run that wrote no CSV file still ends normally.
    std::filesystem::remove(CsvFile(), ec);
    App().m_pXDb.reset();
    std::fflush(stdout);
    return 0;
}
