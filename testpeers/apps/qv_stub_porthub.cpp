// Stand-in for the port-mapping program in tests: records the arguments it was started with
// (one line each, bytes as given), and the password handed over in its environment when there
// is one ("QV_PORTHUB_PASSWORD=..."), in the file named by QV_STUB_PORTHUB_OUT, then stays
// alive until SIGTERM, or at most 60 s, so that "is it running" can be asked of it.
#include "common/sys/HandedSecret.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

int main(int argc, char** argv)
{
    // Blocked before anything else, so a SIGTERM that comes early is still waited for.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);

    std::string lines;
    for (int i = 1; i < argc; ++i) {
        lines += argv[i];
        lines += '\n';
    }
    if (const char* password = std::getenv(qvsys::kPortHubPasswordVar))
        lines += std::string(qvsys::kPortHubPasswordVar) + "=" + password + "\n";
    if (const char* out = std::getenv("QV_STUB_PORTHUB_OUT"); out && *out) {
        const int fd = ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return 2;
        // One write: a reader never sees half of the arguments.
        const bool ok = ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::close(fd);
        if (!ok)
            return 2;
    }

    const std::time_t until = std::time(nullptr) + 60;
    for (;;) {
        const std::time_t now = std::time(nullptr);
        if (now >= until)
            return 0;
        timespec wait{until - now, 0};
        if (sigtimedwait(&term, nullptr, &wait) == SIGTERM)
            return 0;
    }
}
