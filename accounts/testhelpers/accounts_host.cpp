// Loads the library named on the command line and calls each export once without a
// QApplication. Exit code: 0 when all three returned -1, 1 when one did not, 2 when the
// library or an export could not be found.
#include "accounts/QVAccounts.h"
#include "common/sys/SharedLib.h"
#include "common/sys/TsanMarks.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    qvsys::CSharedLib lib;
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "%s\n", lib.ErrorText().c_str());
        return 2;
    }
#ifdef QV_TSAN_MARKS
    // ThreadSanitizer ends a process that unloads a library it ignores, as the Qt libraries
    // this one brings are: they stay loaded.
    dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
    auto regist = lib.Function<QVAccounts_DoUserRegistFn>("QVAccounts_DoUserRegist");
    auto config = lib.Function<QVAccounts_DoUserConfigFn>("QVAccounts_DoUserConfig");
    auto mgr = lib.Function<QVAccounts_DoUserMgrFn>("QVAccounts_DoUserMgr");
    if (!regist || !config || !mgr)
        return 2;
    const int a = regist("127.0.0.1", 1, nullptr);
    const int b = config("127.0.0.1", 1, "user", "pw", 0, nullptr);
    const int c = mgr("127.0.0.1", 1, "admin", "pw", 0, nullptr);
    std::printf("%d %d %d\n", a, b, c);
    return a == -1 && b == -1 && c == -1 ? 0 : 1;
}
