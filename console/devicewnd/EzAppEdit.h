#pragma once
// CEzAppEdit: the editor object of one edge application, handed to its configurator
// plug-in. It reads and replaces the application's configuration text and lends the
// plug-in the console's tag picker and tag database.
#include "console/devicewnd/UIIoEdit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvconsole {

struct TEzApp;
class CUDbTagSelWnd;

// 48 zero bytes, then six texts: a scratch area whose use is the plug-in's own.
struct TEzAppTextBlock {
    std::array<std::uint8_t, 48> m_bytes{};
    std::string m_texts[6];
};

class CEzAppEdit final : public IUIIoEdit {
public:
    static constexpr std::int32_t kVersion = 4;

    explicit CEzAppEdit(TEzApp* app);
    ~CEzAppEdit();

    std::int32_t GetVersion() override;
    std::int32_t Reserved1(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override;
    std::int32_t Reserved2(std::int32_t, std::int32_t, std::int32_t) override;
    std::int32_t Reserved3(std::int32_t) override;
    std::string GetConfig() override;
    void SetConfig(const char* text) override;
    std::string Reserved6() override;
    void Reserved7(std::int32_t) override;
    std::int32_t Reserved8() override;
    std::int32_t Reserved9() override;
    std::int32_t GetParam() override;
    void* GetTextBlock() override;
    void* GetBuffer() override;
    std::int32_t Reserved13(std::int32_t) override;
    std::int32_t Reserved14(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override;
    std::int32_t SelectTag(std::string& tag, std::int32_t, std::int32_t, void* parentWindow) override;
    std::string GetTagDescription(std::string path, std::int32_t) override;

    // How the picker runs: exec() unless a test installs its own (returns the dialog result).
    using PickerRunner = std::function<int(CUDbTagSelWnd&)>;
    static void SetPickerRunner(PickerRunner runner);

    TEzApp* m_pApp;
    std::int32_t m_nVersion = kVersion;
    std::array<std::uint8_t, 128> m_buffer{};
    std::int32_t m_nParam = 0;
    TEzAppTextBlock m_textBlock;
    std::int32_t m_nBlockCount = 0;
    std::unique_ptr<std::uint8_t[]> m_pBlock;
};

} // namespace qvconsole
