#pragma once
// CUDbTagWnd: what the tag write and exception-capture windows share: the tag's name and
// description fields, the status field, the gateway they send to, the link checks before
// a send and the display of the gateway's answer for the tag shown. Controls are named by
// their ids, so tests and the windows reach them alike.
#include <QDialog>

#include <cstdint>
#include <string>

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace qvconsole {

class CRMClientWnd;
class CXBox;

class CUDbTagWnd : public QDialog {
public:
    enum : int { kIdName = 1080, kIdDesc = 1081, kIdSend = 1013, kIdStatus = 1034 };

    // Shows the window for a tag (path, description) of a gateway.
    void ShowForTag(const std::string& path, const std::string& desc, CXBox* box);
    // The gateway's answer: shown only when the path is the tag shown (case ignored).
    void ShowDeviceResponse(const std::string& path, std::int32_t code, const std::string& text);
    virtual void OnSend() = 0;

    CXBox* Box() const { return m_pBox; }
    // Control access by id (GBK texts).
    void SetControlText(int id, const std::string& text);
    std::string ControlText(int id) const;
    void SetChecked(int id, bool checked);
    bool IsChecked(int id) const;
    bool IsControlEnabled(int id) const;

protected:
    CUDbTagWnd(const char* caption, QWidget* parent);
    void closeEvent(QCloseEvent* event) override;

    QFormLayout* Form() const { return m_pForm; }
    // The link when a send may go ahead; otherwise the status is cleared, the box shown
    // and null returned.
    CRMClientWnd* CheckLink();
    // The tag name field trimmed; "请选择变量" and an empty result when there is none.
    std::string CheckedTag();
    // "yyyy-mm-dd hh:mm:ss" of now.
    static std::string NowText();
    // The gateway's tag database version (0 without one).
    std::uint32_t DbVersion() const;
    void AddSendRow();

    CXBox* m_pBox = nullptr;

private:
    QFormLayout* m_pForm;
    QLineEdit* m_pName;
    QLineEdit* m_pDesc;
    QLineEdit* m_pStatus;
};

} // namespace qvconsole
