// Columns fitted to a fixed-form text or to their titles stay fitted when the view's font
// changes (a window takes the desktop's font when it is shown), and never shrink below the
// width given.
#include "common/ui/ColumnFit.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

TEST(ColumnFitTest, FittedColumnsFollowTheFontAndKeepTheirTitlesWhole)
{
    const QString stamp = QStringLiteral("2026-12-15 15:21:03");
    const QString title = QStringLiteral("描述(预指派时间)");
    QTreeWidget tree;
    tree.setHeaderLabels({QStringLiteral("时间"), title, QStringLiteral("名称")});
    QTableWidget table(0, 3);
    table.setHorizontalHeaderLabels({QStringLiteral("时间"), title, QStringLiteral("名称")});
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(&tree), static_cast<QAbstractItemView*>(&table)}) {
        SCOPED_TRACE(view->metaObject()->className());
        QHeaderView* header = view == &tree ? tree.header() : table.horizontalHeader();
        // Twenty pixels is too narrow for the stamp or the long title, so a fit that did nothing
        // would fail the checks below.
        for (int c = 0; c < 3; ++c)
            header->resizeSection(c, 20);
        // Far wider than its two-character title, so fitting must leave it at exactly 300, even
        // with the doubled font.
        header->resizeSection(2, 300);
        qvui::FitColumnToText(*view, 0, stamp);
        qvui::FitColumnsToHeaders(*view);

        // The fonts are read anew on each call, so the second call measures with the larger one.
        // Column 1 is measured in the header's font because its title sets its width.
        const auto fits = [&] {
            const QFontMetrics cell(view->font());
            EXPECT_GE(header->sectionSize(0), cell.horizontalAdvance(stamp));
            EXPECT_GE(header->sectionSize(1), QFontMetrics(header->font()).horizontalAdvance(title));
            EXPECT_EQ(header->sectionSize(2), 300); // wide enough as given
        };
        fits();
        const int before = header->sectionSize(0);
        QFont larger = view->font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        view->setFont(larger);
        // Nothing is fitted again after setFont: the columns must have widened by themselves.
        fits();
        // Rules out a first fit so generous that the doubled text would have gone in without any
        // resizing.
        EXPECT_GT(header->sectionSize(0), before);
    }
}

TEST(ColumnFitTest, ContentsWidenAColumnButNeverNarrowIt)
{
    QTreeWidget tree;
    tree.setColumnCount(2);
    tree.setColumnWidth(0, 200);
    tree.setColumnWidth(1, 20);
    auto* item = new QTreeWidgetItem(&tree);
    item->setText(0, QStringLiteral("x"));
    item->setText(1, QStringLiteral("admin [1]->operator-with-a-long-name"));
    // Column 0 holds one character in 200 pixels and must stay at 200; column 1 starts at 20 and
    // must grow to its long text.
    qvui::WidenColumnToContents(tree, 0);
    qvui::WidenColumnToContents(tree, 1);
    EXPECT_EQ(tree.columnWidth(0), 200);
    EXPECT_GE(tree.columnWidth(1), QFontMetrics(tree.font()).horizontalAdvance(item->text(1)));
}
