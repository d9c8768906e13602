#pragma once
// A way out of the program taken from inside an open question: once a modal question shows,
// wayOut runs from the loop the question runs. A question still open once ended() says the
// program has ended is noted and closed, so that the case ends either way.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace qvtest {

class CQuestionWatch {
public:
    CQuestionWatch(std::function<void()> wayOut, std::function<bool()> ended)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, wayOut = std::move(wayOut), ended = std::move(ended)] {
            QWidget* open = QApplication::activeModalWidget();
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
