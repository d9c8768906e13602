#include "common/text/qt/QtText.h"
#include "common/ui/QtTranslation.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gtest/gtest.h>

// With Qt's Chinese texts the standard buttons read as the programs' messages assume.
TEST(QtTranslation, StandardButtonsSpeakChinese)
{
    ASSERT_TRUE(qvui::InstallQtTranslation());
    EXPECT_TRUE(qvui::InstallQtTranslation()); // once is enough; a second call changes nothing
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } cases[] = {{QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"},
                 {QMessageBox::No, "否"}};
    for (const auto& c : cases) {
        QString text = box.button(c.button)->text();
        text.remove(QLatin1Char('&'));
        EXPECT_TRUE(text.startsWith(qvtext::GbkToQString(c.text))) << text.toStdString();
    }
}
