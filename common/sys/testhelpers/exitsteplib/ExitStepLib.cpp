// A library that adds an exit step, for the unload test (sysxp_unload_then_exit): the step
// appends a line to a file, so that the test sees when and how often it ran.
#include "common/sys/ExitCleanup.h"

#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) void SysxpAddExitStep(const char* file)
{
    qvsys::AddExitStep([path = std::string(file)] {
        if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
            std::fputs("step\n", f);
            std::fclose(f);
        }
    });
}
