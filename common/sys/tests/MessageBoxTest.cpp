/*
 * Drives QvMessageBox without a screen. A CScriptedMessageBoxes object answers the requests while
 * it lives, giving its replies in order and recording what was asked. When it goes, the handler
 * before it is back, and with no handler the answer follows from the button set, so the scopes in
 * these tests matter as much as the calls.
 */
#include "common/sys/MessageBox.h"
#include "common/sys/ScriptedMessageBoxes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qvsys;

TEST(MessageBox, ScriptedRepliesAreGivenInOrderAndRequestsRecorded)
{
    CScriptedMessageBoxes boxes({IDYES, IDCANCEL});
    EXPECT_EQ(QvMessageBox("\xCC\xE1\xCA\xBE?", "\xCC\xE1\xCA\xBE", MB_YESNO | MB_ICONQUESTION),
              IDYES);
    EXPECT_EQ(QvMessageBox("second", "", MB_OKCANCEL), IDCANCEL);
    // Script used up: the answer that agrees to nothing.
    EXPECT_EQ(QvMessageBox("third", "", MB_YESNO), IDNO);

    auto asked = boxes.Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, "\xCC\xE1\xCA\xBE?");
    EXPECT_EQ(asked[0].caption, "\xCC\xE1\xCA\xBE");
    EXPECT_EQ(asked[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes.LastText(), "third");
}

TEST(MessageBox, HandlerIsRestoredAndNoHandlerAnswersSafely)
{
    {
        CScriptedMessageBoxes outer({IDOK});
        {
            CScriptedMessageBoxes inner({IDRETRY});
            EXPECT_EQ(QvMessageBox("x", "", MB_RETRYCANCEL), IDRETRY);
        }
        EXPECT_EQ(QvMessageBox("y"), IDOK);
        // The inner script took the first request, so the outer one has seen only "y".
        EXPECT_EQ(outer.Count(), 1u);
    }
    struct Case {
        std::uint32_t type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL, IDCANCEL}, {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL, IDCANCEL},
    };
    for (const Case& c : cases) {
        // Both scripts are gone by now, so no handler is left. Icon and default-button bits in the
        // type must not disturb the choice: MB_YESNO with both still gives IDNO.
        EXPECT_EQ(QvMessageBox("unattended", "", c.type), c.answer) << c.type;
        EXPECT_TRUE(IsMessageBoxAnswerFor(c.type, c.answer));
    }
    EXPECT_FALSE(IsMessageBoxAnswerFor(MB_YESNO, IDOK));
    EXPECT_FALSE(IsMessageBoxAnswerFor(MB_OK, IDCANCEL));
}

TEST(MessageBox, WorkerThreadsReachTheHandler)
{
    CScriptedMessageBoxes boxes({IDYES});
    int answer = 0;
    std::thread t([&] { answer = QvMessageBox("from a worker", "", MB_YESNO); });
    // The join comes before answer is read, so a plain int is enough.
    t.join();
    EXPECT_EQ(answer, IDYES);
    EXPECT_EQ(boxes.Count(), 1u);
}
