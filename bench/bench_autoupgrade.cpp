// The batch firmware auto-upgrade window with a full list of 4097 gateways: a state reply
// (6302) naming every one of them applied to the window (device model and rows) against
// decoding the same reply alone. Prints the ratio (the goal: within 3 times the decoding).
#include "common/wire/BinArchive.h"
#include "console/fleet/AutoUpgradeReplies.h"
#include "console/fleet/XUpdateAPatchWnd.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyHandler.h"
#include "testpeers/FakeFleetReplies.h"
#include "testpeers/FakeGateway.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace qvconsole;

constexpr int kGateways = static_cast<int>(CXUpdateAPatchWnd::kMaxRows);

using Clock = std::chrono::steady_clock;
std::map<std::string, double> g_seconds;

// The fastest run of each, so a stray pause does not decide the ratio.
void Note(const char* name, Clock::time_point t0)
{
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    auto [it, added] = g_seconds.emplace(name, s);
    if (!added && s < it->second)
        it->second = s;
}

std::string Sn(int i)
{
    return "QV" + std::to_string(10000000 + i);
}

void MakeGateways()
{
    std::vector<qvpeers::FakeGateway> gws(kGateways);
    for (int i = 0; i < kGateways; ++i) {
        gws[i].sn = Sn(i);
        gws[i].uid = i + 1;
        gws[i].name = "网关 " + std::to_string(i);
        gws[i].desc = "泵站";
    }
    const std::vector<std::uint8_t> body = qvpeers::BuildBoxListBody(1, gws);
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    std::vector<std::string> sns;
    App().m_pXDb = std::make_unique<CXDb>();
    App().m_pXDb->MergeBoxList(in, sns);
}

// Every gateway in the middle of a download: the state text with its percentage is the
// costliest cell.
qvwire::TKMsg StateReply()
{
    std::vector<qvpeers::FakeAutoUpgradeState> entries(kGateways);
    for (int i = 0; i < kGateways; ++i) {
        auto& e = entries[i];
        e.sn = Sn(i);
        e.firmware = "1.3.0.20";
        e.word = 0x00010001;
        e.file = "fw_1.3.0.22.bin";
        e.done = i;
        e.total = kGateways;
        e.info = "下载中";
        e.push = 1700000000;
        e.reply = 1700000060;
    }
    qvwire::TKMsg m;
    m.m_nKind = KMSG_AUTOUPG_REFRESH;
    m.m_data = qvpeers::AutoUpgradeStateReplyData("1.3.0.22", entries);
    return m;
}

void BM_DecodeOnly(benchmark::State& state)
{
    const qvwire::TKMsg reply = StateReply();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ReadAutoUpgradeStateReply(reply).entries.size());
        Note("decode", t0);
    }
}

void BM_ApplyToWindow(benchmark::State& state)
{
    const qvwire::TKMsg reply = StateReply();
    CXUpdateAPatchWnd wnd(nullptr);
    wnd.UpgradeOnlyCheck()->setChecked(false);
    wnd.FillDeviceList();
    if (wnd.Model().Count() != kGateways)
        state.SkipWithError("the list does not hold every gateway");
    for (auto _ : state) {
        const auto t0 = Clock::now();
        wnd.OnAutoUpgradeSetReply(reply);
        benchmark::DoNotOptimize(wnd.Model().Cell(kGateways - 1, 6).size());
        Note("apply reply", t0);
    }
}

} // namespace

BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyToWindow)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MakeGateways();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_seconds["decode"] > 0)
        std::printf("state reply for %d gateways: applied %.3f ms, decoded alone %.3f ms, ratio %.2fx\n",
                    kGateways, g_seconds["apply reply"] * 1e3, g_seconds["decode"] * 1e3,
                    g_seconds["apply reply"] / g_seconds["decode"]);
    App().m_pXDb.reset();
    std::fflush(stdout);
    return 0;
}
