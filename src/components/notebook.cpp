/*
 * Fills the notebook's background by putting the named colour into its palette.
 */
#include "components/notebook.h"

#include "components/vcl_style.h"

void TNotebook::setColor(const QString& color) {
  color_ = color;
  QPalette p = palette();
  p.setColor(QPalette::Window, vcl::namedColor(color));
  setPalette(p);
  setAutoFillBackground(true);
}
