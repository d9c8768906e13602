#pragma once
// CFleetWnd: base of the console's modeless fleet administration windows. Each is built
// hidden with the main frame as parent, kept by the application and shown on demand;
// closing it only hides it, so the application's slot stays valid.
#include <QDialog>

#include <string>

class QCloseEvent;

namespace qvconsole {

class CFleetWnd : public QDialog {
public:
    // caption: GBK program text.
    CFleetWnd(int templateId, const std::string& caption, QWidget* parent);

    // The dialog template the window was made from (it names the window).
    int TemplateId() const { return m_nTemplateId; }
    std::string Caption() const; // GBK

    void reject() override; // Esc hides as closing does

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int m_nTemplateId;
};

} // namespace qvconsole
