#include "common/ui/ProgramMain.h"

#include "common/sys/RuntimeDir.h"
#include "common/ui/ProgramStartUp.h"

#include <QApplication>

#include <string>
#include <vector>

namespace qvui {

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
    QApplication qapp(qtArgc, qtArgv.data());
    CProgramStartUp::InitQt();
    return run(args);
}

} // namespace qvui
