// A label that shows its text as a link and reports a click on it.
//
// The link can be reached with Tab and followed with Enter or Space as well
// as with the mouse. To the keyboard the label is one stop, like a button:
// the first Tab onto it marks it as focused, the next moves on.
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

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    QString linkText_;
};
