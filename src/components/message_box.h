#pragma once

// The modal message box: a caption, an icon, a text it is sized to and a
// single OK button, which Enter and Escape both press. It stands centred on
// the screen that holds its owner, frame and all, not over the owner.

#include <QMessageBox>
#include <QString>

// Shows the box modally and returns once it is closed. `owner` may be null.
// A `detail`, when given, stands under the text (why it came to this).
void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
                    const QString& detail = QString());

// Whether one of these boxes is open now. What reaches the player from
// outside the window (the session bus, a screen reader's action) while a box
// waits for the user is answered and has no effect, so no box opens inside
// another.
bool MessageBoxShowing();
