#pragma once
// How the history query dialog reaches what the shell owns: the history query thread and
// the wait indicator. The shell installs both at start-up; tests install their own.
#include <functional>

class CZTLibThread;

namespace qvconsole {

// The history query thread, null while there is none.
::CZTLibThread* HistoryQueryThread();
void SetHistoryQueryThreadGetter(std::function<::CZTLibThread*()> getter);

// Shows (true) or hides the wait indicator; nothing while no shower is installed.
void ShowHistoryWait(bool show);
void SetHistoryWaitShower(std::function<void(bool)> shower);

} // namespace qvconsole
