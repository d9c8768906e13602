#pragma once
// The library's exports bound by name from a loaded QVPatcherLink.so, as the programs bind
// them; shared by the tests and their side-0 helper, with the helper's test-only codes.
#include "common/sys/SharedLib.h"
#include "patcher/patcherlink/QVPatcherLink.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace mailboxtest {

// Posted to the helper's window by the tests: write wParam entries (a = lParam + i, b = i),
// or log the peer window the mailbox gives.
constexpr std::uint32_t kCmdWrite = 0x8101;
constexpr std::uint32_t kCmdPeer = 0x8102;

struct LinkApi {
    qvsys::CSharedLib lib;
    PFN_QVPatcherLink_Initialize Initialize = nullptr;
    PFN_QVPatcherLink_Shutdown Shutdown = nullptr;
    PFN_QVPatcherLink_GetPeerHWnd GetPeerHWnd = nullptr;
    PFN_QVPatcherLink_WriteLog WriteLog = nullptr;
    PFN_QVPatcherLink_ReadLog ReadLog = nullptr;
    PFN_QVPatcherLink_SetData SetData = nullptr;
    PFN_QVPatcherLink_GetData GetData = nullptr;

    // Loads the library and binds all seven exports; the error text says what is missing.
    bool Load(const std::filesystem::path& file, std::string* error)
    {
        if (!lib.Load(file)) {
            *error = lib.ErrorText();
            return false;
        }
        Initialize = lib.Function<PFN_QVPatcherLink_Initialize>("QVPatcherLink_Initialize");
        Shutdown = lib.Function<PFN_QVPatcherLink_Shutdown>("QVPatcherLink_Shutdown");
        GetPeerHWnd = lib.Function<PFN_QVPatcherLink_GetPeerHWnd>("QVPatcherLink_GetPeerHWnd");
        WriteLog = lib.Function<PFN_QVPatcherLink_WriteLog>("QVPatcherLink_WriteLog");
        ReadLog = lib.Function<PFN_QVPatcherLink_ReadLog>("QVPatcherLink_ReadLog");
        SetData = lib.Function<PFN_QVPatcherLink_SetData>("QVPatcherLink_SetData");
        GetData = lib.Function<PFN_QVPatcherLink_GetData>("QVPatcherLink_GetData");
        if (!Initialize || !Shutdown || !GetPeerHWnd || !WriteLog || !ReadLog || !SetData || !GetData) {
            *error = lib.ErrorText();
            return false;
        }
        return true;
    }
};

} // namespace mailboxtest
