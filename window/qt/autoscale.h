// Turns the window's design geometry into pixels for the font in use.
//
// Every position and size of the window is given for a font whose average
// character cell is 6 x 13 pixels. A font-scaled layout multiplies x and
// widths by (average character width / 6) and y and heights by
// (font height / 13), so that the controls grow with their texts and nothing
// overlaps or is cut off at larger fonts, and the window keeps its shape.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class AutoScale {
  public:
    static constexpr double designCellWidth = 6.0;
    static constexpr double designCellHeight = 13.0;

    // The cell of this font: the average width of the 52 Latin letters, and
    // the font's line height.
    explicit AutoScale(const QFont& font);

    double sx() const { return sx_; }
    double sy() const { return sy_; }

    QPoint point(int x, int y) const;
    // Scales the rectangle's edges rather than its size, so controls that
    // touch or line up in the design still do after rounding.
    QRect rect(int x, int y, int w, int h) const;
    QSize size(int w, int h) const;

  private:
    int sx(int v) const;
    int sy(int v) const;
    double sx_;
    double sy_;
};
