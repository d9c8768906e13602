// Child for the exit-step tests: loads LIBRARY (sysxp_exit_step_lib.so), has it add an exit
// step that appends to STEP_FILE, unloads it, appends "unloaded" itself and ends with exit(0),
// as a program ends that has let its updater's library go. Exit codes 2-4 say what failed
// before the exit.  Usage: sysxp_unload_then_exit LIBRARY STEP_FILE
#include "common/sys/SharedLib.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    {
        qvsys::CSharedLib lib;
        if (!lib.Load(argv[1]))
            return 3;
        auto add = lib.Function<void (*)(const char*)>("SysxpAddExitStep");
        if (!add)
            return 4;
        add(argv[2]);
    }
    // After the unload: a step tied to the library has run by now.
    if (std::FILE* f = std::fopen(argv[2], "ab")) {
        std::fputs("unloaded\n", f);
        std::fclose(f);
    }
    std::exit(0);
}
