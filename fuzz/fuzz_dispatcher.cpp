// The platform command dispatcher: the first 12 bytes are a frame header (command, sub-code,
// flags, value word), the rest its payload, handed to DispatchFrame with a fresh box list of
// two gateways (one with a point). No folder is set, so nothing reaches the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/wire/BinArchive.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMDispatcher.h"
#include "console/platform/RMDispatcherLink.h"
#include "console/platform/RMFrame.h"

using namespace qvconsole;

namespace {

// Stands in for the dispatcher's link: every callback is a no-op and queued replies are dropped,
// so an input can only show a fault by crashing or aborting inside the dispatch itself.
class CNullLink : public IRMDispatcherLink {
public:
    void LinkLog(const std::string&) override {}
    void QueueReply(std::uint16_t, std::uint16_t, std::uint32_t, const void*, int) override {}
    TRMLogonIdentity LogonIdentity() const override { return {"127.0.0.1", "app", "user"}; }
    void OnLogonSucceeded() override {}
    void StopLogonTimer() override {}
    void SetVersionsDiffer(int) override {}
    void ArmRegisterAll(bool) override {}
    void OnRegisteredAll() override {}
    void ReadKMsgFrame(const CRMFrame&) override {}
};

// App() outlives a single input, so the state set here is rebuilt before each dispatch; otherwise
// a result could depend on earlier inputs and not reproduce alone.
void FreshModel()
{
    App().m_strDataRoot.clear();
    App().m_strWorkDir.clear();
    App().m_hNaviWnd = 0;
    App().m_pXDb = std::make_unique<CXDb>();
    qvwire::CBinArchive ar(4096);
    ar.WriteInt32(7);
    ar.WriteInt32(2);
    for (int i = 0; i < 2; ++i) {
        ar.WriteString(i == 0 ? "SN-A" : "SN-B");
        ar.WriteInt32(11 + i);
        ar.WriteInt32(1);
        ar.WriteInt32(0);
        for (int t = 0; t < 8; ++t)
            ar.WriteString("");
        ar.WriteString("0;1;2");
        ar.WriteString("");
    }
    qvwire::CBinArchive in(qvwire::CBinArchive::kLoad, ar.Buffer(), ar.Length());
    std::vector<std::string> stale;
    App().m_pXDb->MergeBoxList(in, stale);
    // Stops at once if the seed list did not yield this gateway, since the point below is attached
    // through the pointer.
    CXBox* box = App().m_pXDb->FindBox("SN-A");
    if (!box)
        std::abort();
    auto point = std::make_unique<CXSensor>(box);
    point->m_strName = "Temp";
    point->m_nHandle = 5;
    // The handle map gets a plain pointer and the name map takes ownership, so this line must come
    // before the move, which leaves point null.
    box->m_mapHandles[5] = point.get();
    box->m_mapSensors["Temp"] = std::move(point);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A shorter input would wrap size - 12; exactly 12 bytes gives a header with an empty body.
    if (size < 12)
        return 0;
    FreshModel();
    // Declared before the dispatcher, so it is destroyed after it.
    CNullLink link;
    CRMDispatcher dispatcher(link);
    CRMFrame frame;
    frame.SetHeader(data);
    frame.SetBody(data + 12, static_cast<int>(size - 12));
    dispatcher.DispatchFrame(frame);
    App().m_pXDb.reset();
    return 0;
}
