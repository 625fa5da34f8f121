#pragma once

// Named colours and font descriptions as window descriptions write them.

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace vcl {

// "clBlack", "clNavy", ... as fixed colours; "clBtnFace" and "clWindowText"
// as the system palette's button face and window text. Unknown names give
// an invalid colour.
QColor namedColor(const QString& name);

// A font as "Family;Height;Colour[;bold]", where a negative height is a pixel
// height (-11 is 8-point type at 96 dpi).
struct FontSpec {
  QFont font;
  QColor color;
};
FontSpec parseFont(const QString& spec);

// Sets a widget's font and text colour from such a description.
void applyFont(QWidget* widget, const QString& spec);

// Makes Windows font families fall back to near faces that Linux has.
void installFontSubstitutions();

// The application's style: the desktop's, with plain dialog buttons (OK,
// Open, Cancel) where some desktops give them icons.
void installStyle();

}  // namespace vcl
