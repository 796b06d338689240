#include "window/link_label.h"

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent), linkText_(text) {
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<a href=\"link\">%1</a>").arg(text.toHtmlEscaped()));
    // The window handles the click itself; the label must not open anything.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLabel::linkActivated, this, [this] { emit LinkClicked(); });
}
