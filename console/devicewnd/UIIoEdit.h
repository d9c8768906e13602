#pragma once
// IUIIoEdit: the editor object a configurator plug-in receives through its "DoConfig"
// export. Plug-ins call through the virtual table, so the order of the operations below is
// their slot order and must never change; nothing may be added before them (not even a
// virtual destructor: the console owns the object, a plug-in never deletes it).
//
// A plug-in is a shared library exporting
//     extern "C" std::int32_t DoConfig(qvconsole::IUIIoEdit* edit, void* parentWindow);
// It returns 0 after storing an edited configuration through SetConfig (the console then
// sends it to the gateway); any other result sends nothing.
#include <cstdint>
#include <string>

namespace qvconsole {

class IUIIoEdit {
public:
    /* 0 */ virtual std::int32_t GetVersion() = 0;
    /* 1 */ virtual std::int32_t Reserved1(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = 0;
    /* 2 */ virtual std::int32_t Reserved2(std::int32_t, std::int32_t, std::int32_t) = 0;
    /* 3 */ virtual std::int32_t Reserved3(std::int32_t) = 0;
    /* 4 */ virtual std::string GetConfig() = 0;
    /* 5 */ virtual void SetConfig(const char* text) = 0;
    /* 6 */ virtual std::string Reserved6() = 0;
    /* 7 */ virtual void Reserved7(std::int32_t) = 0;
    /* 8 */ virtual std::int32_t Reserved8() = 0;
    /* 9 */ virtual std::int32_t Reserved9() = 0;
    /* 10 */ virtual std::int32_t GetParam() = 0;
    /* 11 */ virtual void* GetTextBlock() = 0;
    /* 12 */ virtual void* GetBuffer() = 0;
    /* 13 */ virtual std::int32_t Reserved13(std::int32_t) = 0;
    /* 14 */ virtual std::int32_t Reserved14(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = 0;
    // The tag picker, run modally over parentWindow (a QWidget*): 0 and tag replaced by
    // the chosen path, or -1 and tag unchanged.
    /* 15 */ virtual std::int32_t SelectTag(std::string& tag, std::int32_t, std::int32_t, void* parentWindow) = 0;
    // The description of the tag at path in the gateway's tag database, or "".
    /* 16 */ virtual std::string GetTagDescription(std::string path, std::int32_t) = 0;

protected:
    IUIIoEdit() = default;
    ~IUIIoEdit() = default;
    IUIIoEdit(const IUIIoEdit&) = default;
    IUIIoEdit& operator=(const IUIIoEdit&) = default;
};

// The plug-in's entry, exported by name as "DoConfig".
using PFN_DoConfig = std::int32_t (*)(IUIIoEdit* edit, void* parentWindow);

} // namespace qvconsole
