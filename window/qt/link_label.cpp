#include "window/qt/link_label.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent), linkText_(text) {
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<a href=\"link\">%1</a>").arg(text.toHtmlEscaped()));
    // The window handles the click itself; the label must not open anything.
    setOpenExternalLinks(false);
    // The keyboard is handled here, not by the label's text: a label whose
    // links take the keyboard is two stops (the label, then its link) and
    // marks nothing at the first.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLabel::linkActivated, this, [this] { emit LinkClicked(); });
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            event->accept();
            emit LinkClicked();
            return;
        default:
            QLabel::keyPressEvent(event);
    }
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // The platform's focus mark around the link, as a button shows its own.
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

bool LinkLabel::focusNextPrevChild(bool next) {
    // Straight to the next control: the label has no stops of its own inside.
    return QWidget::focusNextPrevChild(next);
}
