/*
 * Hands out the installed services through one atomic pointer, which starts at a sink object and
 * returns to it when null is installed.
 */
#include "console/model/ConsoleServices.h"

#include <atomic>

namespace qvconsole {

namespace {
IConsoleServices g_nullServices;
std::atomic<IConsoleServices*> g_services{&g_nullServices};
} // namespace

IConsoleServices& Services()
{
    return *g_services.load();
}

void InstallServices(IConsoleServices* services)
{
    g_services.store(services ? services : &g_nullServices);
}

} // namespace qvconsole
