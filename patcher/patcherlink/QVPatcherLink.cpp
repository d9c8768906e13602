// The seven exports: argument checks, then the handle does the work. They are the only
// symbols the library shows (everything else is built hidden).
#include "patcher/patcherlink/QVPatcherLink.h"

#include "patcher/patcherlink/QVPatcherLinkHandle.h"

#include <cstring>
#include <ctime>
#include <new>

// C linkage keeps the names unmangled, so they can be bound by their plain names.
#define QVPATCHERLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TQVSystemTime LocalTimeNow()
{
    // One clock reading gives both the seconds and the milliseconds, so the two cannot disagree
    // across a second's turn.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    TQVSystemTime st;
    // tm counts years from 1900 and months from 0, so 100 and 0 become 2000 and 1.
    st.wYear = static_cast<std::uint16_t>(t.tm_year + 1900);
    st.wMonth = static_cast<std::uint16_t>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
    st.wDay = static_cast<std::uint16_t>(t.tm_mday);
    st.wHour = static_cast<std::uint16_t>(t.tm_hour);
    st.wMinute = static_cast<std::uint16_t>(t.tm_min);
    st.wSecond = static_cast<std::uint16_t>(t.tm_sec);
    // Cuts rather than rounds, so 999999999 ns give 999 and never 1000.
    st.wMilliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
    return st;
}

} // namespace

QVPATCHERLINK_EXPORT int QVPatcherLink_Initialize(TQVPatcherLinkHandle** out, int side, uint32_t ownWindow)
{
    if (!out)
        return -1;
    *out = nullptr;
    // The nothrow form turns a lack of memory into a return code; no bad_alloc from this
    // allocation crosses the C interface.
    auto* h = new (std::nothrow) TQVPatcherLinkHandle;
    if (!h)
        return -1;
    if (!h->Open(side, ownWindow)) {
        // The caller never sees a handle that failed to open, so it is freed here and *out stays
        // null.
        delete h;
        return -2;
    }
    *out = h;
    return 0;
}

// Takes the address of the caller's pointer so that it can be nulled; a second call through the
// same variable then returns -1.
QVPATCHERLINK_EXPORT int QVPatcherLink_Shutdown(TQVPatcherLinkHandle** handle)
{
    if (!handle || !TQVPatcherLinkHandle::IsLive(*handle))
        return -1;
    (*handle)->Close();
    delete *handle;
    *handle = nullptr;
    return 0;
}

QVPATCHERLINK_EXPORT int QVPatcherLink_GetPeerHWnd(TQVPatcherLinkHandle* handle, uint32_t* peerWindow)
{
    if (!TQVPatcherLinkHandle::IsLive(handle) || !peerWindow)
        return -1;
    return handle->PeerWindow(peerWindow);
}

QVPATCHERLINK_EXPORT int QVPatcherLink_WriteLog(TQVPatcherLinkHandle* handle, const TQVSystemTime* time, int a,
                                                int b, const char* category, const char* text, const void* data,
                                                int dataLength)
{
    if (!TQVPatcherLinkHandle::IsLive(handle))
        return -1;
    // Refused before an entry is built, as the data would later be read through the null pointer.
    if (dataLength > 0 && !data)
        return -3;
    // The entry borrows the caller's texts and data, which need to stay valid just for this call.
    qvpatcher::LinkEntry e;
    e.time = time ? *time : LocalTimeNow();
    e.a = a;
    e.b = b;
    // A string_view must not be made from a null pointer, so an absent text keeps the empty
    // default.
    if (category)
        e.category = category;
    if (text)
        e.text = text;
    e.dataLength = dataLength;
    e.data = static_cast<const unsigned char*>(data);
    return handle->WriteLog(e);
}

// The results are cleared before the read, so one that ends early does not leave the caller with
// stale records.
QVPATCHERLINK_EXPORT int QVPatcherLink_ReadLog(TQVPatcherLinkHandle* handle, void* buffer, size_t bufferSize,
                                               TQVPatcherLinkLog** records, int* count)
{
    if (!TQVPatcherLinkHandle::IsLive(handle) || !records || !count)
        return -1;
    *records = nullptr;
    *count = 0;
    return handle->ReadLog(buffer, bufferSize, records, count);
}

// The index is not checked here; the handle's result is passed back as it is.
QVPATCHERLINK_EXPORT int QVPatcherLink_SetData(TQVPatcherLinkHandle* handle, unsigned index, int value)
{
    if (!TQVPatcherLinkHandle::IsLive(handle))
        return -1;
    return handle->SetData(index, value);
}

// Checks the out pointer first, so the handle can write through it.
QVPATCHERLINK_EXPORT int QVPatcherLink_GetData(TQVPatcherLinkHandle* handle, unsigned index, int* value)
{
    if (!TQVPatcherLinkHandle::IsLive(handle) || !value)
        return -1;
    return handle->GetData(index, value);
}
