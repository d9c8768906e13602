#include "common/ui/ProgramMain.h"

#include "common/sys/RuntimeDir.h"
#include "common/sys/TsanMarks.h"
#include "common/ui/ProgramStartUp.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace qvui {

namespace {

// The value of one of Qt's options as the line gave it ("-display :1", "--display=:1"); the
// last one counts, as in Qt.
std::string QtOptionValue(const std::vector<std::string>& qtArgs, std::string_view name)
{
    std::string value;
    for (std::size_t i = 0; i < qtArgs.size(); ++i) {
        std::string_view word = qtArgs[i];
        word.remove_prefix(word.size() > 1 && word[1] == '-' ? 2 : 1);
        if (word == name && i + 1 < qtArgs.size())
            value = qtArgs[++i];
        else if (word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=')
            value = std::string(word.substr(name.size() + 1));
    }
    return value;
}

std::string EnvText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What Qt was asked to open, for the one line a start without a display ends with.
std::string DisplayTried(const std::vector<std::string>& qtArgs)
{
    std::string platform = QtOptionValue(qtArgs, "platform");
    const char* platformFrom = "-platform";
    if (platform.empty()) {
        platform = EnvText("QT_QPA_PLATFORM");
        platformFrom = "QT_QPA_PLATFORM";
    }
    if (!platform.empty() && platform.rfind("xcb", 0) != 0)
        return "cannot start Qt's platform \"" + platform + "\" (" + platformFrom + ")";
    const std::string display = QtOptionValue(qtArgs, "display");
    if (!display.empty())
        return "cannot open the display \"" + display + "\" (-display)";
    const std::string fromEnv = EnvText("DISPLAY");
    if (!fromEnv.empty())
        return "cannot open the display \"" + fromEnv + "\" (DISPLAY)";
    return "cannot open a display: DISPLAY is not set";
}

// While QApplication opens its platform, Qt's messages wait: a start that cannot open it ends
// with kStartFailed and one line (Qt would abort with several), one that can passes them on.
struct TPlatformStart {
    std::string program;
    std::string failure;
    std::vector<std::pair<QtMsgType, QString>> held;
    QtMessageHandler previous = nullptr;
};
TPlatformStart* g_platformStart = nullptr;

void HoldQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    TPlatformStart& start = *g_platformStart;
    if (type != QtFatalMsg) {
        start.held.emplace_back(type, context.category ? QString::fromLatin1(context.category) + QStringLiteral(": ") + text : text);
        return;
    }
    const std::string line = start.program + ": " + start.failure + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(kStartFailed);
}

} // namespace

void PrepareQtPlatform()
{
#ifdef QV_TSAN_MARKS
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);
#endif
}

int ProgramMain(int argc, char** argv, const TCommandLine& forms,
                const std::function<int(const TProgramArgs& args)>& run)
{
    TProgramArgs args;
    if (const auto done = TakeProgramArgs(argc, argv, forms, args))
        return *done;
    qvsys::EnsureXdgRuntimeDir();
    // Qt sees its own options only: a launch line word after "--" that looks like one of them
    // stays the program's.
    std::vector<std::string> words{argc > 0 && argv[0] ? std::string(argv[0]) : std::string(forms.program)};
    words.insert(words.end(), args.qtArgs.begin(), args.qtArgs.end());
    std::vector<char*> qtArgv;
    for (std::string& word : words)
        qtArgv.push_back(word.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(words.size());
    PrepareQtPlatform();
    TPlatformStart start{std::string(forms.program), DisplayTried(args.qtArgs), {}, nullptr};
    g_platformStart = &start;
    start.previous = qInstallMessageHandler(&HoldQtMessage);
    QApplication qapp(qtArgc, qtArgv.data());
    qInstallMessageHandler(start.previous);
    g_platformStart = nullptr;
    for (const auto& [type, text] : start.held)
        qt_message_output(type, QMessageLogContext(), text);
    CProgramStartUp::InitQt();
    return run(args);
}

} // namespace qvui
