// The channel-kind picker: its items, the opening choice and the kind it returns.
#include "porthub/core/shell/CVPortKindDlg.h"

#include "common/text/qt/QtText.h"

#include <QComboBox>

#include <gtest/gtest.h>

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

} // namespace
} // namespace qvporthub
