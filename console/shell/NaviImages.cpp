/*
 * Paints the navigation tree's 16 by 16 icons in code, so the list needs no image files. The icons
 * are drawn together at the first request and then shared by reference for the rest of the run.
 */
#include "console/shell/NaviImages.h"

#include "console/model/NaviFilter.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace qvconsole {

namespace {

QIcon DrawNaviImage(int image)
{
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // An image that is neither an online one nor the root gets the grey dot.
    const bool online = image == kNaviImageOnline || image == kNaviImageOnlineOpen;
    const bool open = image == kNaviImageOnlineOpen || image == kNaviImageOfflineOpen;
    if (image == kNaviImageRoot) {
        p.setPen(QColor(0x20, 0x40, 0x90));
        p.setBrush(QColor(0x50, 0x80, 0xD0));
        p.drawRect(2, 3, 12, 10);
        p.drawLine(2, 6, 14, 6);
    } else {
        // The frame has to be painted before the dot, or its fill would cover it.
        if (open) {
            p.setPen(QColor(0x30, 0x30, 0x30));
            p.setBrush(QColor(0xF0, 0xE0, 0x90));
            p.drawRect(0, 0, 15, 15);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(online ? QColor(0x20, 0xB0, 0x30) : QColor(0x90, 0x90, 0x90));
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    }
    return QIcon(pix);
}

} // namespace

const QIcon& NaviImageIcon(int image)
{
    // These are pixmaps, so the first call must come after the QApplication exists.
    static const QIcon icons[7] = {DrawNaviImage(0), DrawNaviImage(1), DrawNaviImage(2), DrawNaviImage(3),
                                   DrawNaviImage(4), DrawNaviImage(5), DrawNaviImage(6)};
    return icons[(image >= 0 && image < 7) ? image : 0];
}

} // namespace qvconsole
