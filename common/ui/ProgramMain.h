#pragma once
// ProgramMain: the start every program's main() shares. The command line is read whole before
// anything else (the program's forms and Qt's options: ProgramArgs.h); a line that asks for the
// usage or the version is answered and a line that is amiss is refused there, without a display.
// Then the runtime folder, the QApplication, which is given Qt's options alone, and Qt set up
// for the program (CProgramStartUp::InitQt). run makes the program's application object from
// the line and runs it (RunProgram); its result is the exit code.
#include "common/ui/ProgramArgs.h"

#include <functional>

namespace qvui {

int ProgramMain(int argc, char** argv, const TCommandLine& forms,
                const std::function<int(const TProgramArgs& args)>& run);

// What a process of ours that shows windows does before it makes its QApplication (ProgramMain
// does it; so does a host that loads the account library). In the ThreadSanitizer build the X
// plug-in goes without shared-memory images: libxcb receives their descriptors, which the
// sanitizer sees, and Qt closes them where it does not look, so our next socket under that
// number would be reported as a race with libxcb. Nothing in other builds; a
// QT_XCB_NO_MITSHM set beforehand stays as it is.
void PrepareQtPlatform();

} // namespace qvui
