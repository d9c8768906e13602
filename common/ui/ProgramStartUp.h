#pragma once
// CProgramStartUp: the steps every program takes before its own start-up: Qt set up for a
// program that may live on in the tray (its command line: ProgramArgs.h), and one instance
// per user, whose second start brings the first one's main window to the front.
// RunProgram is the message loop around an application object's InitInstance and
// ExitInstance. A start that fails says why and keeps its exit code through the program's
// orderly exit (FailStart).
#include "common/sys/SingleInstance.h"
#include "common/ui/ProgramArgs.h"
#include "common/ui/StopSignals.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qvui {

class CProgramStartUp {
public:
    // instanceName: the program's single-instance object; windowTag: the tag of its main
    // window's property name (qvsys::kTagConsole...).
    CProgramStartUp(std::string instanceName, std::string_view windowTag);
    ~CProgramStartUp();
    CProgramStartUp(const CProgramStartUp&) = delete;
    CProgramStartUp& operator=(const CProgramStartUp&) = delete;

    // Before the first window: closing the last window does not end the program (tray,
    // dialogs before the frame), message boxes are real boxes, Qt's own texts are Chinese.
    static void InitQt();
    // True when this start holds the single-instance object (for the life of this object).
    // Otherwise the first instance's main window, found by the property name of appDir's
    // program, comes to the front, and the answer is false; a line on stderr says whether a
    // window of appDir's program was there to come forward.
    bool CheckSingleInstance(const std::filesystem::path& appDir);
    bool IsFirstInstance() const { return m_pInstance != nullptr; }
    // The main window's property name, set by CheckSingleInstance.
    const std::string& MainWndProp() const { return m_strMainWndProp; }

    // The start cannot do what the program was started for (an unattended logon refused, a
    // program folder it cannot use, ...): "<program>: <why>" on stderr, once (the first reason
    // counts), and the program ends with kStartFailed, whichever way it then ends. A user's own
    // ending (a cancelled logon, the exit command, a signal) is no failure and never calls it.
    // why is UTF-8, as a terminal shows it (a platform's GBK answer is converted first).
    void FailStart(const std::string& why);
    int ExitCode() const { return m_bStartFailed ? kStartFailed : 0; }

private:
    std::string m_strInstanceName;
    std::string m_strTag;
    std::string m_strMainWndProp;
    std::unique_ptr<qvsys::CSingleInstance> m_pInstance;
    bool m_bStartFailed = false;
};

// Runs an application object: InitInstance (false ends the program with ExitCode()), the
// message loop unless the start-up has already shut the program down, then ExitInstance.
// SIGTERM, SIGINT and SIGHUP, from the start on, run the application's EndOnSignal: its own orderly end.
// A failed start ends through the same orderly exit, whose quit() leaves the loop with 0: its
// ExitCode() is the program's.
template <class App>
int RunProgram(App& app)
{
    const CStopSignalWatch stops([&app] { app.EndOnSignal(); });
    if (!app.InitInstance())
        return app.ExitCode();
    int rc = 0;
    if (!app.IsShutDown())
        rc = QApplication::exec();
    app.ExitInstance();
    return app.ExitCode() != 0 ? app.ExitCode() : rc;
}

} // namespace qvui
