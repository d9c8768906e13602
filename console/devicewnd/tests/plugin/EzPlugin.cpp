// A configurator plug-in for the edge-application tests. One source, three builds:
//   EZPLUGIN_EDIT     edits the configuration through the editor and returns 0;
//   EZPLUGIN_CANCEL   edits it and returns 1 (nothing is to be sent);
//   EZPLUGIN_NOENTRY  exports no "DoConfig".
// The edit writes what it read through several slots, so a test sees that the console's
// table and the plug-in's agree on the slot order.
#include "console/devicewnd/UIIoEdit.h"

#include <string>

using qvconsole::IUIIoEdit;

#if defined(EZPLUGIN_EDIT) || defined(EZPLUGIN_CANCEL)
extern "C" __attribute__((visibility("default"))) std::int32_t DoConfig(IUIIoEdit* edit, void* parent)
{
    if (!edit)
        return -1;
    std::string text = edit->GetConfig();
    text += "|v=" + std::to_string(edit->GetVersion());
    text += "|p=" + std::to_string(edit->GetParam());
    text += "|r9=" + std::to_string(edit->Reserved9());
    text += "|buf=" + std::to_string(edit->GetBuffer() != nullptr);
    text += "|win=" + std::to_string(parent != nullptr);
    edit->SetConfig(text.c_str());
    edit->SetConfig(nullptr); // keeps the text
#if defined(EZPLUGIN_EDIT)
    return 0;
#else
    return 1;
#endif
}
#else
extern "C" __attribute__((visibility("default"))) std::int32_t DoSomethingElse()
{
    return 0;
}
#endif
