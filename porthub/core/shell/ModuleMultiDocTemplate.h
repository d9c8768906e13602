#pragma once
// CModuleMultiDocTemplate: opens a channel's MDI window (document, frame, view) in the main
// frame's MDI area. The application makes one at start-up (MakeDefault) and keeps it; it
// owns the documents it made until they close.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMdiArea;

namespace qvporthub {

class CModule;
class CModuleDoc;
class CModuleFrame;
class CModuleView;

class CModuleMultiDocTemplate {
public:
    static constexpr int kDefaultResource = 128;

    // The run-time classes: an empty factory is a class the template does not know.
    using DocFactory = std::function<std::unique_ptr<CModuleDoc>()>;
    using FrameFactory = std::function<CModuleFrame*()>;
    using ViewFactory = std::function<CModuleView*(CModuleDoc& doc)>;

    CModuleMultiDocTemplate(int resourceId, QMdiArea* area, DocFactory doc, FrameFactory frame,
                            ViewFactory view);
    ~CModuleMultiDocTemplate();
    CModuleMultiDocTemplate(const CModuleMultiDocTemplate&) = delete;
    CModuleMultiDocTemplate& operator=(const CModuleMultiDocTemplate&) = delete;

    // Resource 128 with CModuleDoc, CModuleFrame and CModuleView.
    static std::unique_ptr<CModuleMultiDocTemplate> MakeDefault(QMdiArea* area);

    // Opens a new window for the channel and returns its document; on failure shows the
    // step's message and returns null. reserved: callers pass 0.
    CModuleDoc* OpenModuleWindow(int reserved, CModule* module, bool makeVisible);
    // Makes the frame and view for a document; null (after the check's message) when a
    // check fails.
    CModuleFrame* CreateNewFrame(CModule* module, CModuleDoc* doc, CModuleFrame* other);

    // Deletes a document this template made (its frame must be gone or going).
    void RemoveDocument(CModuleDoc* doc);
    // Closes every open document (and so its window).
    void CloseAllDocuments();
    std::size_t DocumentCount() const { return m_docs.size(); }
    QMdiArea* Area() const { return m_pArea; }

private:
    int m_nIDResource;
    QMdiArea* m_pArea;
    DocFactory m_docFactory;
    FrameFactory m_frameFactory;
    ViewFactory m_viewFactory;
    std::vector<std::unique_ptr<CModuleDoc>> m_docs;
};

} // namespace qvporthub
