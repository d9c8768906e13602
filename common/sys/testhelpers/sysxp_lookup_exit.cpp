// Child for the name lookup tests: connects by a name whose lookup never answers, then ends
// with the lookup still waiting: "return" closes the socket and returns from main, "exit"
// calls exit() with the socket still open (as Qt ends a program whose display went away).
// Either way the program must end at once, with status 0.
#include "common/sys/AsyncSocket.h"
#include "common/sys/NameLookup.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Never freed: the lookup's thread still reads it while the program ends.
    auto* entered = new std::atomic<bool>(false);
    qvsys::SetNameResolver([entered](const std::string&, in_addr&) {
        *entered = true;
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
        return false;
    });
    auto socket = std::make_unique<qvsys::CAsyncSocket>();
    if (!socket->Create() || socket->Connect("held.plant", 5200) ||
        qvsys::CAsyncSocket::GetLastError() != qvsys::WSAEWOULDBLOCK)
        return 2;
    for (int i = 0; !*entered; ++i) {
        if (i == 30000)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (argc > 1 && std::strcmp(argv[1], "exit") == 0) {
        (void)socket.release();
        std::exit(0);
    }
    socket.reset();
    return 0;
}
