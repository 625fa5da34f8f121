#pragma once

// Button glyphs: a bitmap holding NumGlyphs images side by side, whose
// bottom-left pixel's colour is transparent.

#include <QImage>
#include <QPixmap>

namespace vcl {

// The images of a glyph bitmap, left to right, each with the transparent
// colour made transparent.
QList<QPixmap> splitGlyph(const QImage& bitmap, int numGlyphs);

// A disabled look for a glyph that has no image of its own for it: its shape
// in the shadow colour with a highlight embossed one pixel down and right.
QPixmap embossedGlyph(const QPixmap& glyph);

}  // namespace vcl
