// Installs one cached package and saves the catalogue as the updater does afterwards, with the
// file faults the environment asks for (FileFaults.h): QV_KILL_POINT, QV_STOP_POINT,
// QV_FAIL_WRITE, QV_FAIL_RENAME, QV_FAIL_RENAMES_FROM. Writes the number of counted writes,
// renames and links it made to the count file, and on a second line the install's message.
//   patcher_install_child <appDir> <cacheDir> <kind> <name> <countFile>
#include "patcher/core/ModulePackage.h"
#include "patcher/core/testhelpers/FileFaults.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::atol(value) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    qvtest::FileFaults faults;
    faults.killAt = Env("QV_KILL_POINT");
    faults.stopAt = Env("QV_STOP_POINT");
    faults.failWritesFrom = Env("QV_FAIL_WRITE");
    faults.failRename = Env("QV_FAIL_RENAME");
    faults.failRenamesFrom = Env("QV_FAIL_RENAMES_FROM");
    qvtest::SetFileFaults(faults);
    const qvpatcher::PatcherFolders folders{argv[1], argv[2]};
    qvpatcher::CQVModule module(std::atoi(argv[3]), argv[4]);
    std::string message;
    const int rc = qvpatcher::InstallCachedPackage(folders, module, message);
    if (rc == 0) {
        const auto file = folders.cacheDir / qvpatcher::TModuleCatalog::kFileName;
        qvpatcher::TModuleCatalog catalog;
        catalog.Load(file);
        catalog.FindOrAdd(module.m_nKind, module.m_strName)->m_strLVer = module.m_strLVer;
        catalog.Save(file);
    }
    std::ofstream(argv[5]) << qvtest::FileEvents() << "\n" << message;
    return rc == 0 ? 0 : 1;
}
