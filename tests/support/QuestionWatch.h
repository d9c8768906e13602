#pragma once
// A way out of the program taken from inside an open question: once a modal question or a
// right-click menu shows, wayOut runs from the loop it runs. A question still open once
// ended() says the program has ended is noted and closed, so that the case ends either way.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace qvtest {

// The innermost window that runs a loop of its own: an open menu, else a modal dialog.
inline QWidget* OpenQuestion()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::activeModalWidget();
}

class CQuestionWatch {
public:
    CQuestionWatch(std::function<void()> wayOut, std::function<bool()> ended)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, wayOut = std::move(wayOut), ended = std::move(ended)] {
            QWidget* open = OpenQuestion();
            if (!open)
                return;
            if (!m_taken) {
                m_taken = true;
                wayOut();
            } else if (ended()) {
                m_leftOpen = true;
                open->hide();
                if (auto* dialog = qobject_cast<QDialog*>(open))
                    dialog->reject();
            }
        });
        m_poll.start(10);
    }

    bool Taken() const { return m_taken; }
    bool LeftOpen() const { return m_leftOpen; }
    void Stop() { m_poll.stop(); }

private:
    QTimer m_poll;
    bool m_taken = false;
    bool m_leftOpen = false;
};

} // namespace qvtest
