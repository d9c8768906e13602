#include "common/ui/ProgramStartUp.h"

#include "common/sys/WindowRegistry.h"
#include "common/ui/QtMessageBoxes.h"
#include "common/ui/QtTranslation.h"
#include "common/ui/WindowFit.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

namespace qvui {

CProgramStartUp::CProgramStartUp(std::string instanceName, std::string_view windowTag)
    : m_strInstanceName(std::move(instanceName)), m_strTag(windowTag)
{
}

CProgramStartUp::~CProgramStartUp() = default;

void CProgramStartUp::InitQt()
{
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtMessageBoxes();
    InstallQtTranslation();
    InstallWindowFit();
}

bool CProgramStartUp::CheckSingleInstance(const std::filesystem::path& appDir)
{
    m_strMainWndProp = qvsys::MainWndPropName(appDir, m_strTag);
    // What ended programs left in the runtime folder goes before it can mislead this start.
    qvsys::CWindowRegistry::RemoveEntriesOfEndedProcesses();
    m_pInstance = std::make_unique<qvsys::CSingleInstance>(m_strInstanceName);
    if (m_pInstance->TryAcquire())
        return true;
    m_pInstance.reset();
    // A first instance in another folder has another property name: nothing comes forward.
    // Which of the two it was goes to stderr, for whoever wonders why nothing opened.
    const std::string program = QCoreApplication::applicationName().toStdString();
    if (const qvsys::WindowId first = qvsys::CWindowRegistry::FindWindow(m_strMainWndProp)) {
        qvsys::CWindowRegistry::BringToFront(first);
        std::fprintf(stderr, "%s: already running from this program folder; its window comes to the front.\n",
                     program.c_str());
    } else {
        std::fprintf(stderr, "%s: already running for this user, with no window of this program folder "
                     "(another folder's, or one still starting); nothing comes to the front.\n", program.c_str());
    }
    return false;
}

void CProgramStartUp::FailStart(const std::string& why)
{
    if (m_bStartFailed)
        return;
    m_bStartFailed = true;
    // One line, whatever the reason holds (a platform's answer may span lines).
    std::string line = why;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    const std::string program = QCoreApplication::applicationName().toStdString();
    std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
    std::fflush(stderr);
}

} // namespace qvui
