// Child for the process tests: writes its arguments, one a line, to "started" in its working
// folder and waits for a signal. With --ignore-term it survives SIGTERM.
#include "common/sys/testhelpers/HelperFiles.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        text += argv[i];
        text += '\n';
        if (std::strcmp(argv[i], "--ignore-term") == 0)
            ::signal(SIGTERM, SIG_IGN);
    }
    if (!sysxphelper::WriteWhole("started", text))
        return 3;
    for (;;)
        ::pause();
}
