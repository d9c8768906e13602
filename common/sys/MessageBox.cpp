/*
 * Routes message box requests to one process-wide handler kept under a mutex. With none installed,
 * the text goes to stderr and the answer is derived from the button bits of the type.
 */
#include "common/sys/MessageBox.h"

#include "common/text/Gbk.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace qvsys {

namespace {

std::mutex g_lock;
MessageBoxHandler g_handler;

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard guard(g_lock);
    // The old handler is handed back in the same locked step, so a caller can put it back later.
    return std::exchange(g_handler, std::move(handler));
}

int UnansweredMessageBoxResult(std::uint32_t type)
{
    // Icon and default-button bits are masked off first: MB_YESNO | MB_ICONQUESTION is 0x24, which
    // leaves 0x4 and gives IDNO.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

bool IsMessageBoxAnswerFor(std::uint32_t type, int answer)
{
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return answer == IDOK;
    case MB_OKCANCEL:
        return answer == IDOK || answer == IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
    case MB_YESNOCANCEL:
        return answer == IDYES || answer == IDNO || answer == IDCANCEL;
    case MB_YESNO:
        return answer == IDYES || answer == IDNO;
    case MB_RETRYCANCEL:
        return answer == IDRETRY || answer == IDCANCEL;
    // Button values above MB_RETRYCANCEL have no answers listed here, so any answer is refused.
    default:
        return false;
    }
}

int QvMessageBox(const std::string& text, const std::string& caption, std::uint32_t type,
                 QObject* owner)
{
    MessageBoxHandler handler;
    {
        // Called outside the lock: a box runs an event loop that may show another box.
        std::lock_guard guard(g_lock);
        // A copy, so replacing the handler while a box is open does not destroy the one still
        // running.
        handler = g_handler;
    }
    if (handler)
        return handler(MessageBoxRequest{text, caption, type, owner});
    // No UI to ask: the text still reaches whoever reads the program's error output.
    std::fprintf(stderr, "[message box] %s: %s\n", qvtext::GbkToUtf8Lossy(caption).c_str(),
                 qvtext::GbkToUtf8Lossy(text).c_str());
    return UnansweredMessageBoxResult(type);
}

} // namespace qvsys
