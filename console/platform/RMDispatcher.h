#pragma once
// CRMDispatcher: every frame the platform sends ends up here, on the UI thread, one at a
// time (the link window drains its incoming list into DispatchFrame). The command code
// selects the handler; replies update the application state, the box list and its gateways,
// and notify the navigation pane and the device windows by posting ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/wire/BinArchive.h"
#include "common/wire/TagValue.h"

class CZTDbClient;

namespace qvconsole {

class CRMFrame;
class CXBox;
class IRMDispatcherLink;
class IRMDispatcherSeams;

class CRMDispatcher {
public:
    // Point-write responses are announced to the device window with this page code.
    static constexpr std::uintptr_t kPageValueWrite = 12;

    explicit CRMDispatcher(IRMDispatcherLink& link);
    CRMDispatcher(const CRMDispatcher&) = delete;
    CRMDispatcher& operator=(const CRMDispatcher&) = delete;

    // The neighbours' seams (null: every call does nothing) and the history client that the
    // logon reply points at its database (null: none).
    void SetSeams(IRMDispatcherSeams* seams);
    void SetHistoryClient(CZTDbClient* client) { m_pHistory = client; }

    // Handles one received frame; the caller frees it afterwards.
    void DispatchFrame(const CRMFrame& frame);

    // One pushed value: above 0 when the value was kept (moved out of value), 0 when applied
    // by copy, below 0 when its gateway (-1) or point (-2, -3) is not there.
    int ApplyTagValue(qvwire::TTagValue& value);
    // A device notice (kind 8): 0, -2 unknown gateway of a state change, -9 no record.
    int ApplyBoxNotice(const qvwire::TTagValue& value);

    // The body of a packed-or-plain reply: nullopt when a packed one claims more than the
    // link's limit, does not inflate, or inflates to another length than it claims.
    static std::optional<std::string> ReplyBody(const CRMFrame& frame);

    // SNs of gateways whose description version changed in the last device list, less
    // those whose description came since.
    const std::vector<std::string>& StaleDescriptions() const { return m_staleDesc; }

private:
    void CheckDbVersion(std::uint32_t remote, const char* what);
    void CheckZipDbVersion(std::uint32_t remote);

    void OnResult(const CRMFrame& frame);
    void OnLogonReply(const CRMFrame& frame);
    void SetWorkDir();
    void OnBoxStatusReply(const CRMFrame& frame);
    void OnBoxListReply(const CRMFrame& frame);
    void OnRegisterAllReply();
    void OnRegisterBoxReply(const CRMFrame& frame);
    void OnBoxDescReply(const CRMFrame& frame);
    void OnBoxDescSetReply(const CRMFrame& frame);
    void OnRTValues(std::string_view body);
    void OnBoxRTData(const CRMFrame& frame);
    void OnBoxFileReply(const CRMFrame& frame, const char* format);

    // Attaches the receive archive to the bytes (cursor at the start, flags cleared).
    qvwire::CBinArchive& Attach(std::string_view body);
    IRMDispatcherSeams& Seams() const;

    IRMDispatcherLink& m_link;
    IRMDispatcherSeams* m_pSeams = nullptr;
    CZTDbClient* m_pHistory = nullptr;
    qvwire::CBinArchive m_ar{qvwire::CBinArchive::EmptyTag{}, qvwire::CBinArchive::kLoad};
    std::optional<std::uint32_t> m_lastZipDbVer;
    std::vector<std::string> m_staleDesc;
};

} // namespace qvconsole
