#pragma once
// CLogonDialog: what the programs' platform logon dialogs share: their controls by id with
// GBK text, the refusal of an empty field, and the 100 ms timer that gives the logon button
// back when no answer came within 30 s, the focus in the field to fill first when it opens
// (LogonFocus.h), and the logon button as the default: Return and keypad Enter press it from any
// field, Escape cancels. Each program's dialog adds its fields and its logon.
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <map>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qvui {

class CLogonDialog : public QDialog {
public:
    static constexpr int kTimerMs = 100;
    // Ticks the logon button stays disabled without an answer (30 s).
    static constexpr int kLogonWaitTicks = 300;

    ~CLogonDialog() override;

    QWidget* Control(int id) const;
    // GBK text of an edit, a combo box's current item or a button's caption.
    std::string ControlText(int id) const;
    // Sets the text of an edit (one line or several); other controls keep theirs.
    void SetControlText(int id, const std::string& gbk);
    int Countdown() const { return m_nCountdown; }
    bool TimerRunning() const { return m_timer.isActive(); }
    // Timer 0: counts the wait down and gives the logon button back when it has run out.
    void OnTimerTick();

protected:
    explicit CLogonDialog(QWidget* parent);

    void AddControl(int id, QWidget* widget);
    // An edit; a number edit takes 0..65535.
    QLineEdit* AddEdit(int id, bool number);
    // A button that Enter presses only as the default (SetLogonButton), never for having the focus.
    QPushButton* AddButton(int id, const char* gbkCaption);
    QLabel* Label(const char* gbk);
    // The button that starts a logon (disabled while one waits, when Return does nothing) and
    // the dialog's default button.
    void SetLogonButton(QPushButton* button);
    // A logon was sent: the button rests until the answer or the end of the wait.
    void StartLogonWait();
    // Trimmed GBK text of a control.
    std::string Trimmed(int id) const;
    // An empty value is refused with the message (caption "错误参数"); false then.
    bool Require(const std::string& value, const char* message, std::uint32_t flags);

    QTimer m_timer;
    int m_nCountdown = 0;
    QPushButton* m_pLogon = nullptr;

private:
    std::map<int, QWidget*> m_controls;
};

} // namespace qvui
