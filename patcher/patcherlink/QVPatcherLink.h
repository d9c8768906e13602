/* QVPatcherLink: the mailbox shared by the updater (side 0) and the console (side 1).
 *
 * Both programs load QVPatcherLink.so at run time (dlopen) and bind the seven exports
 * below by name. Through one shared block the two sides publish their main windows,
 * pass log entries to each other (side 0 writes ring A, read by side 1; side 1 writes
 * ring B, read by side 0) and share 32 integers. After each write the library posts
 * WM_PATCHER_MAILBOX (wParam 0, lParam 0) to the other side's window.
 *
 * Plain C ABI: nothing crosses it that one side allocates and the other frees.
 * - A window is a window-registry id (uint32_t, 0 for none).
 * - QVPatcherLink_ReadLog fills a buffer the caller owns: an array of TQVPatcherLinkLog
 *   records at its start, whose category, text and data point into the same buffer.
 *   Everything stays valid until the caller reuses or frees the buffer. Entries that do
 *   not fit stay in the ring, in order, for the next call (result 1); a buffer of
 *   QVPATCHERLINK_READ_ALL_SIZE bytes always takes a whole ring at once.
 *
 * Return codes: 0 success; -1 null (or closed) handle, or a required out pointer is null;
 * -2 as each function says; -3 refused or damaged as each function says.
 * Texts are GBK bytes with a terminating NUL.
 */
#ifndef QVPATCHERLINK_H
#define QVPATCHERLINK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Posted to the other side's window; wParam equals lParam for the codes other than 0. */
enum {
    WM_PATCHER_MAILBOX = 0x437,
    PATCHER_MAIL_NEW = 0,         /* the peer's ring holds new entries (posted by the library) */
    PATCHER_MAIL_SHOW = 240,      /* console -> updater: show the update window */
    PATCHER_MAIL_QUIT = 254,      /* updater -> itself: quit */
    PATCHER_MAIL_PEER_EXIT = 255, /* console -> updater: the console is exiting */
};

enum { QVPATCHERLINK_SIDE_UPDATER = 0, QVPATCHERLINK_SIDE_CONSOLE = 1 };

/* Enough for every entry one ring can hold, records and texts included. */
#define QVPATCHERLINK_READ_ALL_SIZE ((size_t)0x600000)

/* A wall-clock time as the entries store it (eight little-endian uint16). */
typedef struct TQVSystemTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; /* 0 Sunday */
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} TQVSystemTime;

/* One entry as QVPatcherLink_ReadLog hands it out. */
typedef struct TQVPatcherLinkLog {
    TQVSystemTime time;
    int32_t a;
    int32_t b;
    const char* category; /* never null: "" when the writer gave none */
    const char* text;     /* never null */
    int32_t dataLength;   /* as the writer passed it */
    const void* data;     /* dataLength bytes; null when dataLength is not positive */
} TQVPatcherLinkLog;

/* Opaque per-process handle. */
typedef struct TQVPatcherLinkHandle TQVPatcherLinkHandle;

/* Opens (or creates, zeroed) the mailbox and publishes ownWindow in the slot of side
 * (0 updater; any other value is side 1). 0 with *out set; -1 no memory or out is null;
 * -2 the block cannot be opened, created or mapped. *out is null on failure. */
int QVPatcherLink_Initialize(TQVPatcherLinkHandle** out, int side, uint32_t ownWindow);

/* Clears the own window slot and frees the handle; *handle becomes null. 0, or -1 when
 * handle or *handle is null. */
int QVPatcherLink_Shutdown(TQVPatcherLinkHandle** handle);

/* The other side's window, 0 when it has none or its program is gone. */
int QVPatcherLink_GetPeerHWnd(TQVPatcherLinkHandle* handle, uint32_t* peerWindow);

/* Appends one entry to the own ring (time null: local time now; category/text null or
 * "": none; data is read only when dataLength > 0) and notifies the other side.
 * -3 when data is null with a positive length, or the entry is larger than a ring:
 * nothing is written then. A ring too full for the entry is emptied first. */
int QVPatcherLink_WriteLog(TQVPatcherLinkHandle* handle, const TQVSystemTime* time, int a, int b,
                           const char* category, const char* text, const void* data, int dataLength);

/* Takes the other side's entries, oldest first, into buffer (see above); *records points
 * at the first record (inside buffer) and *count says how many. Results: 0 the ring is now
 * empty; 1 the buffer is full and entries remain; -1 null handle or out pointer; -2 not
 * mapped; -3 the ring was damaged (lengths beyond it): the whole entries before the damage
 * are returned, the rest is dropped and the ring emptied. */
int QVPatcherLink_ReadLog(TQVPatcherLinkHandle* handle, void* buffer, size_t bufferSize,
                          TQVPatcherLinkLog** records, int* count);

/* The 32 shared integers. -2 when index is over 31. */
int QVPatcherLink_SetData(TQVPatcherLinkHandle* handle, unsigned index, int value);
int QVPatcherLink_GetData(TQVPatcherLinkHandle* handle, unsigned index, int* value);

/* Pointer types for binding the exports by name. */
typedef int (*PFN_QVPatcherLink_Initialize)(TQVPatcherLinkHandle**, int, uint32_t);
typedef int (*PFN_QVPatcherLink_Shutdown)(TQVPatcherLinkHandle**);
typedef int (*PFN_QVPatcherLink_GetPeerHWnd)(TQVPatcherLinkHandle*, uint32_t*);
typedef int (*PFN_QVPatcherLink_WriteLog)(TQVPatcherLinkHandle*, const TQVSystemTime*, int, int, const char*,
                                          const char*, const void*, int);
typedef int (*PFN_QVPatcherLink_ReadLog)(TQVPatcherLinkHandle*, void*, size_t, TQVPatcherLinkLog**, int*);
typedef int (*PFN_QVPatcherLink_SetData)(TQVPatcherLinkHandle*, unsigned, int);
typedef int (*PFN_QVPatcherLink_GetData)(TQVPatcherLinkHandle*, unsigned, int*);

#ifdef __cplusplus
}
#endif

#endif
