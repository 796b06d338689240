/*
 * Sets a label's text and gives it the size kept for that label and text, or measures it with
 * adjustSize() and keeps the result.
 */
#include "window/qt/label_sizes.h"

#include <QLabel>

void LabelSizes::show(QLabel& label, const QString& text) {
    label.setText(text);
    const std::pair<const QLabel*, QString> key(&label, text);
    const auto it = kept_.find(key);
    const int dpi = label.logicalDpiX();
    const qreal pixelRatio = label.devicePixelRatioF();
    if (it != kept_.end() && it->second.style == label.style() && it->second.dpi == dpi &&
        it->second.pixelRatio == pixelRatio && it->second.font == label.font()) {
        label.resize(it->second.size);
        return;
    }
    label.adjustSize();
    // Emptied whole before the insert, so it never exceeds kMostKept entries.
    if (kept_.size() >= kMostKept) kept_.clear();
    kept_[key] = Kept{label.font(), label.style(), dpi, pixelRatio, label.size()};
}
