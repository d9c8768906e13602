#pragma once
// The one seam through which programs show a message box. Callers pass GBK text and the
// Windows MB_* flags they use and get the IDOK/IDYES/... answer back. The box itself comes
// from an installed handler: the Qt one (common/ui) in programs, a scripted one in tests.
#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace qvsys {

// Buttons (low four bits of the type).
inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr std::uint32_t MB_TYPEMASK = 0xF;
// Icons.
inline constexpr std::uint32_t MB_ICONHAND = 0x10;
inline constexpr std::uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr std::uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr std::uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr std::uint32_t MB_ICONASTERISK = 0x40;
inline constexpr std::uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr std::uint32_t MB_ICONMASK = 0xF0;
// Default button (first unless given).
inline constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr std::uint32_t MB_DEFMASK = 0xF00;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
    std::string text;         // GBK
    std::string caption;      // GBK; empty: the handler's own default title
    std::uint32_t type = MB_OK;
    QObject* owner = nullptr; // the owning window, when there is one
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box through the installed handler and returns its answer.
// A box taken down without a button (an exit ends it, or its owner goes while it waits) answers
// as UnansweredMessageBoxResult: No for MB_YESNO, Cancel for MB_OKCANCEL, MB_YESNOCANCEL and
// MB_RETRYCANCEL, Abort for MB_ABORTRETRYIGNORE, so a caller that acts only on another answer
// never acts in a window that is gone. A plain MB_OK box has no other answer: it answers OK.
// An exit (common/ui/ModalExit.h) takes the owner only once the code under the box has
// returned, so that code may go on in its window; where the owner can go while the box waits
// without an exit (a host deleting a window of ours), code that goes on after an OK box checks
// that its window is still there first.
int QvMessageBox(const std::string& text, const std::string& caption = {},
                 std::uint32_t type = MB_OK, QObject* owner = nullptr);

// Installs a handler (an empty one removes it) and returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The answer of a box nobody can see: the button that changes nothing (No, Cancel, Abort;
// OK for a plain OK box), so an unattended program never agrees to a question.
int UnansweredMessageBoxResult(std::uint32_t type);

// True when the answer is one of the buttons that the type offers.
bool IsMessageBoxAnswerFor(std::uint32_t type, int answer);

} // namespace qvsys
