// A label that shows its text as a link and reports a click on it.
//
// The link can be reached with Tab and followed with Enter or Space as well
// as with the mouse.
#pragma once

#include <QLabel>
#include <QString>

class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    LinkLabel(const QString& text, QWidget* parent);
    // The text shown, without the link markup.
    QString linkText() const { return linkText_; }

  signals:
    void LinkClicked();

  private:
    QString linkText_;
};
