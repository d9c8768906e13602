// The channel-kind picker: its items, the opening choice, the kind it returns and where it opens.
#include "porthub/core/shell/CVPortKindDlg.h"

#include "common/text/qt/QtText.h"

#include <QComboBox>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qvporthub {
namespace {

TEST(CVPortKindDlgTest, OffersSixKindsAndOpensOnOrvane)
{
    CCVPortKindDlg dlg(0);
    EXPECT_EQ(qvtext::QStringToGbk(dlg.windowTitle()), "设备端口类型");
    QComboBox* combo = dlg.KindCombo();
    const std::vector<std::pair<std::string, int>> want = {
        {"串口", 0}, {"虚拟网卡(Orvane)", 7}, {"TCPClient", 1},
        {"UDP", 2},  {"Can", 3},              {"TCP网页短连接", 4},
    };
    ASSERT_EQ(combo->count(), static_cast<int>(want.size()));
    for (int i = 0; i < combo->count(); ++i) {
        EXPECT_EQ(qvtext::QStringToGbk(combo->itemText(i)), want[i].first);
        EXPECT_EQ(combo->itemData(i).toInt(), want[i].second);
    }
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(dlg.m_nKind, 7);
}

TEST(CVPortKindDlgTest, OkTakesTheSelectedKindCancelKeepsSeven)
{
    for (int index = 0; index < 6; ++index) {
        CCVPortKindDlg dlg(0);
        dlg.KindCombo()->setCurrentIndex(index);
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.m_nKind, dlg.KindCombo()->itemData(index).toInt());
    }
    CCVPortKindDlg untouched(0);
    untouched.accept();
    EXPECT_EQ(untouched.m_nKind, 7);

    CCVPortKindDlg cancelled(0);
    cancelled.KindCombo()->setCurrentIndex(0);
    cancelled.reject();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.m_nKind, 7);
}

// Over a hidden frame (as an unattended start keeps it) the question opens in the middle of the
// screen; over a frame that shows, in the middle of the frame. The frame stands where the
// program's would, larger than half the screen, so the two middles are far apart.
TEST(CVPortKindDlgTest, OpensInTheMiddleOfTheScreenOverAHiddenFrame)
{
    for (const bool frameShown : {false, true}) {
        SCOPED_TRACE(frameShown ? "frame shown" : "frame hidden");
        QWidget frame;
        frame.setGeometry(0, 0, 700, 500);
        if (frameShown)
            frame.show();
        CCVPortKindDlg dlg(0, &frame);
        dlg.show();
        ASSERT_NE(dlg.screen(), nullptr);
        const QPoint want = frameShown ? frame.frameGeometry().center() : dlg.screen()->availableGeometry().center();
        const QPoint got = dlg.frameGeometry().center();
        if (frameShown) {
            // Qt's own placement, which allows for a title bar it guesses.
            EXPECT_LE(std::abs(got.x() - want.x()), 12) << got.x() << " " << want.x();
            EXPECT_LE(std::abs(got.y() - want.y()), 42) << got.y() << " " << want.y();
        } else {
            EXPECT_LE((got - want).manhattanLength(), 2) << got.x() << "," << got.y() << " " << want.x() << "," << want.y();
        }
        dlg.hide();
    }
}

} // namespace
} // namespace qvporthub
