#pragma once
// CBoxDoc: the document of one gateway's window. It names the gateway and the window's
// parts; closing it clears the gateway's window links first, so nothing is posted to a
// window that is going away.
#include <array>

namespace qvconsole {

class CXBox;
class CBoxForm;
class CBoxFrame;
class CBoxTabView;
class CModuleMultiDocTemplate;

class CBoxDoc {
public:
    // Pages by tab (1..16); null while a page does not exist.
    static constexpr int kTabCount = 16;

    explicit CBoxDoc(CModuleMultiDocTemplate& tmpl) : m_template(tmpl) {}

    // Accepts any path and reads nothing; writes nothing. Both succeed.
    bool OnOpenDocument(const char* /*path*/) { return true; }
    bool OnSaveDocument(const char* /*path*/) { return true; }
    // Clears the gateway's window links, tells the navigator and destroys the window.
    void OnCloseDocument();

    CModuleMultiDocTemplate& Template() const { return m_template; }

    CXBox* m_pBox = nullptr;
    CBoxTabView* m_pTabView = nullptr;
    CBoxFrame* m_pFrame = nullptr;
    CBoxForm* m_pUDbPage = nullptr;          // the field data page, read by its tag reports
    std::array<CBoxForm*, kTabCount + 1> m_pages{};

private:
    CModuleMultiDocTemplate& m_template;
};

} // namespace qvconsole
