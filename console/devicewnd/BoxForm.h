#pragma once
// CBoxForm: the base of every tab page of a device window. A page is a widget and a
// message target: the tab view re-posts WM_BOX_DATA to it by id, so a notice for a page
// that is gone is dropped. A page reaches its gateway through its document.
#include "common/sys/MsgTarget.h"

#include <QWidget>

#include <cstdint>

namespace qvconsole {

class CBoxDoc;
class CXBox;
class CRMClientWnd;

class CBoxForm : public QWidget, public qvsys::CMsgTarget {
public:
    CBoxForm(CBoxDoc& doc, QWidget* parent = nullptr);
    ~CBoxForm() override;

    CBoxDoc& Doc() const { return m_doc; }
    // The gateway shown; the box list closes the window before it deletes a gateway.
    CXBox& Box() const;

    // WM_BOX_DATA(page code, value) re-posted by the tab view.
    virtual void OnBoxData(qvsys::WPARAM /*wParam*/, qvsys::LPARAM /*lParam*/) {}
    // Any other message posted to the page.
    virtual void OnPageMessage(std::uint32_t /*code*/, qvsys::WPARAM /*wParam*/,
                               qvsys::LPARAM /*lParam*/) {}

    // The window closes: drop every link into the gateway's data, which may go before the page
    // does (a page waits while one of its dialogs returns).
    virtual void LetGoOfBox() {}

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override;

    // The platform link when it exists and its thread is connected (the usual check of a
    // page command); null otherwise.
    static CRMClientWnd* ConnectedLink();
    // The platform link window, connected or not; null when there is none.
    static CRMClientWnd* Link();

private:
    CBoxDoc& m_doc;
};

} // namespace qvconsole
