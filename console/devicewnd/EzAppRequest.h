#pragma once
// What the edge-application page and its windows share: the platform link check with its
// two messages, the request send, the status line and the report list's selection.
#include <cstdint>
#include <string>

class QLineEdit;
class QTableView;
class QWidget;

namespace qvwire {
class CBinArchive;
}

namespace qvconsole {

// A variable of an edge application's table set by hand (no reply).
inline constexpr std::int32_t KMSG_EZAPP_TAG_SET = 50038;

class CXBox;
struct TEzApp;

// True when the platform link exists and is connected; otherwise shows "通讯异常!" or
// "通讯中断!" (caption "提示") over owner and returns false.
bool CheckEzAppLink(QWidget* owner);
// Sends the archive's payload as a KMsg of this kind to the gateway (both header integers
// 0, param 0). A body that did not fit its archive is never sent cut: returns false.
bool SendEzAppKMsg(const CXBox& box, std::int32_t kind, std::int32_t third, const qvwire::CBinArchive& ar);
// A window's request body: a new GUID, the application's name and AID.
void WriteEzAppHead(qvwire::CBinArchive& ar, const TEzApp& app);

// "%04d-%02d-%02d %02d:%02d:%02d <message>" (local time now) replacing the edit's line.
std::string EzAppStatusText(const std::string& message);
void ShowStatusLine(QLineEdit* edit, const std::string& message);
// The status edit's line as program text.
std::string StatusLineText(const QLineEdit* edit);

// The first selected row of the view, -1 when none.
int FirstSelectedViewRow(const QTableView* view);

} // namespace qvconsole
