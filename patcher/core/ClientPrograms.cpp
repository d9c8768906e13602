/*
 * Finds client programs by their path in one folder, reaches them through their main windows and
 * gets them to end before an update. The helpers that take a folder look the process up afresh, so
 * no process id is kept between calls. CloseClientPrograms goes through the program table three
 * times: to see whether anything runs, to post a first exit request to all, and to wait for each
 * in turn.
 */
#include "patcher/core/ClientPrograms.h"

#include "common/sys/MessageBox.h"
#include "common/sys/Process.h"
#include "common/sys/SingleInstance.h"
#include "common/sys/WinFileNames.h"
#include "common/sys/WindowRegistry.h"

#include <thread>

namespace qvpatcher {

namespace fs = std::filesystem;

const ClientProgram kClientPrograms[4] = {
    {"QVConsole.exe", qvsys::kTagConsole, 60},
    {"QVFieldGate.exe", qvsys::kTagFieldGate, 10},
    {"QVPortHub.exe", qvsys::kTagPortHub, 10},
    {"QVPortHubV3.exe", qvsys::kTagPortHubV3, 10},
};

pid_t FindProgramProcess(const fs::path& folder, const char* exe)
{
    return qvsys::FindProcessId(folder / qvsys::NativeFileName(exe));
}

bool IsProgramRunning(const fs::path& folder, const char* exe)
{
    return FindProgramProcess(folder, exe) != 0;
}

int PostToProgramWindow(const fs::path& folder, const char* exe, const char* tag, std::uint32_t msg,
                        std::uintptr_t wParam, std::intptr_t lParam)
{
    const pid_t pid = FindProgramProcess(folder, exe);
    if (pid == 0)
        return 0;
    const qvsys::WindowId wnd = qvsys::CWindowRegistry::FindWindow(qvsys::MainWndPropName(folder, tag));
    // The window must belong to that process, not to a program of another folder.
    if (wnd == 0 || qvsys::CWindowRegistry::WindowProcessId(wnd) != pid)
        return 0;
    return qvsys::CWindowRegistry::PostToWindow(wnd, msg, wParam, lParam) ? 1 : 0;
}

void TerminateProgram(const fs::path& folder, const char* exe)
{
    const pid_t pid = FindProgramProcess(folder, exe);
    if (pid != 0)
        qvsys::TerminateProcess(pid, std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
}

bool IsConsoleRunning()
{
    return qvsys::CSingleInstance::IsLocked(kConsoleInstanceName);
}

int CloseClientPrograms(const fs::path& folder, QObject* owner,
                        const std::function<void(std::chrono::milliseconds)>& sleep)
{
    const auto pause = [&sleep](std::chrono::milliseconds ms) {
        if (sleep)
            sleep(ms);
        else
            std::this_thread::sleep_for(ms);
    };
    bool any = false;
    for (const auto& p : kClientPrograms)
        any = any || IsProgramRunning(folder, p.exe);
    if (!any)
        return 0;
    // Any answer but Yes counts as declining, and no program has been asked to exit by then.
    if (qvsys::QvMessageBox("是否关闭所有运行软件后进行下载更新?", "提示", qvsys::MB_YESNO | qvsys::MB_ICONQUESTION,
                            owner) != qvsys::IDYES)
        return 1;
    // All running programs get a request before any waiting starts, so the later ones can shut
    // down while the first is still polled.
    for (const auto& p : kClientPrograms)
        if (IsProgramRunning(folder, p.exe))
            PostToProgramWindow(folder, p.exe, p.tag, qvsys::WM_PATCHER_EXIT_REQUEST);
    for (const auto& p : kClientPrograms) {
        int round = 0;
        // At 500 ms a round, 60 rounds give the console up to 30 s and 10 rounds give each other
        // program 5 s. Posting again every round reaches a program whose window could not be found
        // before.
        for (; round < p.rounds; ++round) {
            if (!IsProgramRunning(folder, p.exe))
                break;
            PostToProgramWindow(folder, p.exe, p.tag, qvsys::WM_PATCHER_EXIT_REQUEST);
            pause(kCloseRound);
        }
        // A program that ended early left the loop with round below p.rounds. After the last pause
        // it is looked up once more, so one that ended during that pause is not terminated.
        if (round == p.rounds && IsProgramRunning(folder, p.exe))
            TerminateProgram(folder, p.exe);
    }
    return 0;
}

} // namespace qvpatcher
