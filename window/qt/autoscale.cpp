#include "window/qt/autoscale.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <cmath>

AutoScale::AutoScale(const QFont& font) {
    static const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Not rounded to whole pixels: the widths of real texts follow the
    // fractional average, and rounding it down would let auto-sized texts run
    // into their neighbours at some fonts.
    const double cellWidth = QFontMetricsF(font).horizontalAdvance(letters) / letters.size();
    const double cellHeight = QFontMetrics(font).height();
    sx_ = cellWidth / designCellWidth;
    sy_ = cellHeight / designCellHeight;
}

int AutoScale::sx(int v) const {
    return int(std::lround(v * sx_));
}
int AutoScale::sy(int v) const {
    return int(std::lround(v * sy_));
}

QPoint AutoScale::point(int x, int y) const {
    return QPoint(sx(x), sy(y));
}

QRect AutoScale::rect(int x, int y, int w, int h) const {
    const int left = sx(x), top = sy(y);
    return QRect(left, top, sx(x + w) - left, sy(y + h) - top);
}

QSize AutoScale::size(int w, int h) const {
    return QSize(sx(w), sy(h));
}
