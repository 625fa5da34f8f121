#pragma once

// The modal message box: a caption, an icon, a text it is sized to and a
// single OK button, which Enter and Escape both press. It stands centred on
// the screen that holds its owner, frame and all, not over the owner.

#include <QMargins>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace vcl {

// The frame the window manager draws around a top-level widget, as far as it
// is known: its own once it is shown, else that of `like`, a shown window of
// ours; none off screen.
QMargins frameMargins(const QWidget* window, const QWidget* like);

}  // namespace vcl

// Shows the box modally and returns once it is closed. `owner` may be null.
void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text);
