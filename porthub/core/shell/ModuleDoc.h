#pragma once
// CModuleDoc: the document of a channel's MDI window. It reads and writes nothing; it only
// ties the window to its channel (CModule) for as long as the window is open.
#include <filesystem>

namespace qvporthub {

class CModule;
class CModuleFrame;
class CModuleMultiDocTemplate;

class CModuleDoc {
public:
    CModuleDoc() = default;
    // Leaves neither the channel nor a frame pointing at a deleted document.
    virtual ~CModuleDoc();
    CModuleDoc(const CModuleDoc&) = delete;
    CModuleDoc& operator=(const CModuleDoc&) = delete;

    virtual bool OnNewDocument() { return true; }
    // A channel document has nothing to read or write.
    virtual bool OnOpenDocument(const std::filesystem::path& /*path*/) { return true; }
    virtual bool OnSaveDocument(const std::filesystem::path& /*path*/) { return true; }
    // With a linked channel: clears the channel's window links, closes the frame and, when
    // auto-delete is on, has the template delete this document (do not touch it after).
    // Without a channel it does nothing.
    virtual void OnCloseDocument();
    void Serialize() {}

    CModule* m_pModule = nullptr;
    CModuleFrame* m_pFrame = nullptr;                 // the frame showing it, null when none
    CModuleMultiDocTemplate* m_pTemplate = nullptr;   // the template that made it
    std::filesystem::path m_strPathName;
    bool m_bModified = false;
    bool m_bAutoDelete = true;
};

} // namespace qvporthub
