#pragma once
// CModuleMultiDocTemplate: makes, finds and closes the device windows, one per gateway, as
// children of the main frame's MDI area.
#include <QMdiSubWindow>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QMdiArea;

namespace qvconsole {

class CBoxDoc;
class CBoxFrame;
class CXBox;

// The MDI child that holds a CBoxFrame; its close box closes the document. Once the document
// is gone the window is an empty shell waiting for its deferred delete, and a further close
// does nothing.
class CBoxSubWindow : public QMdiSubWindow {
public:
    CBoxSubWindow(CBoxDoc& doc, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CModuleMultiDocTemplate;
    CBoxDoc* m_pDoc;
};

class CModuleMultiDocTemplate {
public:
    explicit CModuleMultiDocTemplate(QMdiArea* area);
    ~CModuleMultiDocTemplate();
    CModuleMultiDocTemplate(const CModuleMultiDocTemplate&) = delete;
    CModuleMultiDocTemplate& operator=(const CModuleMultiDocTemplate&) = delete;

    // Opens the gateway's window (maximised, titled "name:description"); the caller checks
    // that none is open. Null when no window was made.
    CBoxDoc* OpenBoxWindow(CXBox& box);
    // The open window's document, null when none.
    CBoxDoc* FindDoc(const CXBox& box) const;
    // Closes the gateway's window at once (navigator, box list); nothing when none is open.
    void CloseBoxWindow(CXBox& box);
    // Brings the open window to the top.
    void RaiseBoxWindow(CXBox& box);
    void CloseAll();
    std::size_t OpenCount() const { return m_docs.size(); }
    QMdiSubWindow* SubWindow(const CBoxDoc& doc) const;

private:
    friend class CBoxDoc;
    // Called by CBoxDoc::OnCloseDocument once the links are cleared.
    void DestroyDoc(CBoxDoc& doc);
    void Shelve(CBoxSubWindow& sub);

    QMdiArea* m_pArea;
    struct Entry {
        std::unique_ptr<CBoxDoc> doc;
        CBoxSubWindow* sub = nullptr;
    };
    // Pages, then the document, then the window (now, or from the event loop).
    void Teardown(Entry& entry, bool deleteNow);

    std::map<const CBoxDoc*, Entry> m_docs;
    // Closed while a page's modal dialog ran: out of the area, the pages and document kept
    // until the dialog's loop has returned.
    std::vector<Entry> m_closing;
    // Emptied windows closed from their own close handler, deleted once it has returned (or
    // with the template, when no event loop runs again).
    std::vector<QPointer<CBoxSubWindow>> m_emptied;
    bool m_bInCloseEvent = false;
    friend class CBoxSubWindow;
};

} // namespace qvconsole
