// The size an auto-sized label takes for a text, kept once it is worked out.
//
// Working a text's size out lays it out (the font engine shapes it), a few
// tenths of a millisecond on a slow machine, and the status labels change
// their text inside the service tick as pages come and go: a new page's
// answer waited for it. The labels show a small set of texts, so each
// label's sizes are kept by text and used again, while the label's font,
// style and screen are the ones the size was worked out with. The label
// then has exactly the size adjustSize() would give it.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <map>
#include <utility>

class QLabel;
class QStyle;

class LabelSizes {
  public:
    // Shows text on label, sized to fit it as adjustSize() sizes it.
    void show(QLabel& label, const QString& text);

  private:
    struct Kept {
        QFont font;
        const QStyle* style;
        int dpi;
        qreal pixelRatio;
        QSize size;
    };
    // Bounded: texts with numbers in them (ports, page counts) could
    // otherwise add up over weeks.
    static constexpr std::size_t kMostKept = 256;
    std::map<std::pair<const QLabel*, QString>, Kept> kept_;
};
