/*
 * Checks that QvMessageBox, with ShowQtMessageBox installed as its handler, shows a Qt box with
 * the expected text, icon and buttons and returns the matching answer. The call blocks until the
 * box closes, so each test first creates a BoxAnswerer, whose timer fires while the box waits,
 * copies what it shows into a SeenBox and then acts on it. The fixture installs the handler before
 * a test and puts the previous one back after it.
 */
#include "common/ui/QtMessageBoxes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace qvsys;

namespace {

struct SeenBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers the next box that shows, from a timer on the GUI thread.
class BoxAnswerer {
public:
    // Must exist before the call that opens the box, as that call blocks. The timer repeats every
    // 10 ms because no box is up yet when it starts.
    explicit BoxAnswerer(std::function<void(QMessageBox*)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    SeenBox seen;
    bool answered = false;

private:
    void Poll()
    {
        // Null while no modal widget is up, and also when the modal widget is not a message box;
        // either way the next tick looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || answered)
            return;
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.format = box->textFormat();
        // Set before acting, so a tick that comes while the box is closing does nothing. The box
        // must not be touched after m_act, which may have deleted it.
        answered = true;
        m_act(box);
    }
    std::function<void(QMessageBox*)> m_act;
    QTimer m_timer;
};

std::function<void(QMessageBox*)> Click(QMessageBox::StandardButton b)
{
    // button(b) is null when the box lacks that button, so b must belong to the set the test asks
    // for.
    return [b](QMessageBox* box) { box->button(b)->click(); };
}

class QtMessageBoxes : public ::testing::Test {
protected:
    // The setter hands back the handler it replaces, which TearDown needs to restore it for other
    // tests.
    void SetUp() override { m_previous = SetMessageBoxHandler(&qvui::ShowQtMessageBox); }
    void TearDown() override { SetMessageBoxHandler(std::move(m_previous)); }
    MessageBoxHandler m_previous;
};

} // namespace

TEST_F(QtMessageBoxes, ShowsGbkTextAndReturnsTheClickedButton)
{
    BoxAnswerer answerer(Click(QMessageBox::No));
    int answer = QvMessageBox("操作确认! \r\n\r\n您确认要进行该操作吗?", "提示",
                              MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answer, IDNO);
    ASSERT_TRUE(answerer.answered);
    // Each CR LF pair of the message arrives as a single line feed.
    EXPECT_EQ(answerer.seen.text, QStringLiteral(u"操作确认! \n\n您确认要进行该操作吗?"));
    EXPECT_EQ(answerer.seen.title, QStringLiteral(u"提示"));
    EXPECT_EQ(answerer.seen.icon, QMessageBox::Question);
    EXPECT_EQ(answerer.seen.buttons, QMessageBox::Yes | QMessageBox::No);
    // No MB_DEFBUTTON flag was given, so the first button is the default.
    EXPECT_EQ(answerer.seen.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(answerer.seen.format, Qt::PlainText);
}

TEST_F(QtMessageBoxes, ButtonSetsIconsAndDefaults)
{
    // One call and what it must give: the flags passed in, the buttons, icon and default button
    // seen, the button to click and the code returned. For example, MB_OKCANCEL with MB_DEFBUTTON2
    // makes Cancel the default, yet clicking Ok still returns IDOK.
    struct Case {
        std::uint32_t type;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton def;
        QMessageBox::StandardButton click;
        int answer;
    } cases[] = {
        {MB_OK, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONHAND | MB_DEFBUTTON2, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Critical, QMessageBox::Cancel, QMessageBox::Ok, IDOK},
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON3,
         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Warning,
         QMessageBox::Cancel, QMessageBox::Yes, IDYES},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, QMessageBox::Retry | QMessageBox::Cancel,
         QMessageBox::Information, QMessageBox::Retry, QMessageBox::Retry, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3,
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::NoIcon,
         QMessageBox::Ignore, QMessageBox::Ignore, IDIGNORE},
    };
    for (const Case& c : cases) {
        // An answerer serves one box only, so each case needs its own.
        BoxAnswerer answerer(Click(c.click));
        EXPECT_EQ(QvMessageBox("x", "y", c.type), c.answer) << c.type;
        EXPECT_EQ(answerer.seen.buttons, c.buttons) << c.type;
        EXPECT_EQ(answerer.seen.icon, c.icon) << c.type;
        EXPECT_EQ(answerer.seen.defaultButton, c.def) << c.type;
    }
}

TEST_F(QtMessageBoxes, ClosingWithoutAButtonAgreesToNothing)
{
    BoxAnswerer answerer([](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(QvMessageBox("close me", "", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_TRUE(answerer.answered);
    // An empty title is replaced by the application's name.
    EXPECT_EQ(answerer.seen.title, QCoreApplication::applicationName());
}

TEST_F(QtMessageBoxes, WorkerThreadBoxShowsOnTheGuiThread)
{
    BoxAnswerer answerer(Click(QMessageBox::Yes));
    std::atomic<int> answer{0};
    // The worker blocks in its call while this thread waits in WaitFor, where the box and the
    // answerer's timer get their turn. Joining first would block the GUI thread and neither could
    // run. Zero stands for no answer yet.
    std::thread worker([&] { answer = QvMessageBox("from a worker", "", MB_YESNO); });
    EXPECT_TRUE(qvtest::WaitFor([&] { return answer.load() != 0; }));
    worker.join();
    EXPECT_EQ(answer.load(), IDYES);
}

// A stop or a deleted channel may take the owner away while its question waits: the box goes
// with it and the caller hears the answer that changes nothing.
TEST_F(QtMessageBoxes, OwnerDestroyedWhileTheBoxWaitsAnswersAsItsCancel)
{
    for (std::uint32_t type : {MB_YESNO, MB_YESNOCANCEL, MB_OKCANCEL, MB_OK}) {
        auto* owner = new QWidget;
        owner->show();
        // Deletes the owner, and the box with it, while QvMessageBox is still waiting on that box.
        BoxAnswerer answerer([owner](QMessageBox*) { delete owner; });
        // MB_YESNO and MB_OK have no Cancel button, so the expected code is asked for by type
        // instead of being IDCANCEL throughout.
        EXPECT_EQ(QvMessageBox("owner goes", "", type, owner), UnansweredMessageBoxResult(type)) << type;
        EXPECT_TRUE(answerer.answered);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}
