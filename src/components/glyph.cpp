/*
 * Cuts a strip of button images into pixmaps and builds a disabled look from a pixmap's mask
 * alone.
 */
#include "components/glyph.h"

#include <QBitmap>
#include <QPainter>

#include "components/vcl_style.h"

namespace vcl {

QList<QPixmap> splitGlyph(const QImage& bitmap, int numGlyphs) {
  QList<QPixmap> images;
  if (bitmap.isNull() || numGlyphs < 1) return images;
  QImage argb = bitmap.convertToFormat(QImage::Format_ARGB32);
  // Read before the loop clears pixels; the comparison leaves out alpha, so colour alone decides.
  const QRgb transparent = argb.pixel(0, argb.height() - 1);
  for (int y = 0; y < argb.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if ((line[x] & 0xffffff) == (transparent & 0xffffff)) line[x] = 0;
  }
  // Whole division: 50 pixels for 3 images gives 16 each, and the last 2 columns are dropped.
  const int width = argb.width() / numGlyphs;
  for (int i = 0; i < numGlyphs; ++i) images.append(QPixmap::fromImage(argb.copy(i * width, 0, width, argb.height())));
  return images;
}

QPixmap embossedGlyph(const QPixmap& glyph) {
  QPixmap out(glyph.size() + QSize(1, 1));
  out.fill(Qt::transparent);
  const QBitmap shape = glyph.mask();
  QPainter p(&out);
  p.setPen(namedColor(QStringLiteral("clBtnHighlight")));
  p.drawPixmap(1, 1, shape);
  // Drawn second, so the shadow covers the highlight where they overlap.
  p.setPen(namedColor(QStringLiteral("clBtnShadow")));
  p.drawPixmap(0, 0, shape);
  return out;
}

}  // namespace vcl
