#include "common/ui/QtMessageBoxes.h"

#include "common/sys/QueuedCall.h"
#include "common/text/qt/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <vector>

namespace qvui {

namespace {

using qvsys::MessageBoxRequest;

struct ButtonMap {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<ButtonMap> ButtonsFor(std::uint32_t type)
{
    switch (type & qvsys::MB_TYPEMASK) {
    case qvsys::MB_OKCANCEL:
        return {{QMessageBox::Ok, qvsys::IDOK}, {QMessageBox::Cancel, qvsys::IDCANCEL}};
    case qvsys::MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, qvsys::IDABORT},
                {QMessageBox::Retry, qvsys::IDRETRY},
                {QMessageBox::Ignore, qvsys::IDIGNORE}};
    case qvsys::MB_YESNOCANCEL:
        return {{QMessageBox::Yes, qvsys::IDYES},
                {QMessageBox::No, qvsys::IDNO},
                {QMessageBox::Cancel, qvsys::IDCANCEL}};
    case qvsys::MB_YESNO:
        return {{QMessageBox::Yes, qvsys::IDYES}, {QMessageBox::No, qvsys::IDNO}};
    case qvsys::MB_RETRYCANCEL:
        return {{QMessageBox::Retry, qvsys::IDRETRY}, {QMessageBox::Cancel, qvsys::IDCANCEL}};
    default:
        return {{QMessageBox::Ok, qvsys::IDOK}};
    }
}

QMessageBox::Icon IconFor(std::uint32_t type)
{
    switch (type & qvsys::MB_ICONMASK) {
    case qvsys::MB_ICONHAND:
        return QMessageBox::Critical;
    case qvsys::MB_ICONQUESTION:
        return QMessageBox::Question;
    case qvsys::MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case qvsys::MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Program texts break lines with CR LF.
QString BoxText(const std::string& gbk)
{
    QString text = qvtext::GbkToQString(gbk);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

int ShowOnGuiThread(const MessageBoxRequest& request)
{
    QWidget* parent = qobject_cast<QWidget*>(request.owner);
    QString caption = request.caption.empty() ? QCoreApplication::applicationName()
                                              : BoxText(request.caption);
    // On the heap: a stop may destroy the owner while the box waits, and the owner's
    // destruction takes its child boxes with it.
    const QPointer<QMessageBox> box =
        new QMessageBox(IconFor(request.type), caption, BoxText(request.text), QMessageBox::NoButton, parent);
    // Texts may come from peers: never let them render as markup.
    box->setTextFormat(Qt::PlainText);
    const std::vector<ButtonMap> buttons = ButtonsFor(request.type);
    for (const ButtonMap& b : buttons)
        box->addButton(b.button);
    std::size_t def = (request.type & qvsys::MB_DEFMASK) >> 8;
    if (def >= buttons.size())
        def = 0;
    box->setDefaultButton(buttons[def].button);
    box->exec();
    // Gone with its owner, or taken down without a button: the answer that changes nothing.
    int answer = qvsys::UnansweredMessageBoxResult(request.type);
    if (!box)
        return answer;
    QAbstractButton* clicked = box->clickedButton();
    for (const ButtonMap& b : buttons) {
        if (clicked && clicked == box->button(b.button))
            answer = b.id;
    }
    delete box.data();
    return answer;
}

} // namespace

int ShowQtMessageBox(const MessageBoxRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app))
        return qvsys::UnansweredMessageBoxResult(request.type);
    if (QThread::currentThread() == app->thread())
        return ShowOnGuiThread(request);
    // The worker waits for the answer, as a box shown on a worker thread would make it.
    int answer = qvsys::UnansweredMessageBoxResult(request.type);
    qvsys::CallAndWait(app, [&] { answer = ShowOnGuiThread(request); });
    return answer;
}

void InstallQtMessageBoxes()
{
    qvsys::SetMessageBoxHandler(&ShowQtMessageBox);
}

} // namespace qvui
