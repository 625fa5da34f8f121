/*
 * Remembers whatever kind it is given, but only bkOK changes the button; another kind leaves
 * caption, icon and default flag as they were.
 */
#include "components/bit_btn.h"

#include <QIcon>

#include "components/glyph.h"
#include "components/resources.h"

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) { qepInitResources(); }

void TBitBtn::setKind(const QString& kind) {
  kind_ = kind;
  if (kind == QLatin1String("bkOK")) {
    setText(QStringLiteral("OK"));
    const QList<QPixmap> glyph = vcl::splitGlyph(loadPicture(QStringLiteral(":/pictures/glyph_ok.xpm")), 2);
    QIcon icon;
    // value() gives a null pixmap if the split yields too few pictures.
    icon.addPixmap(glyph.value(0), QIcon::Normal);
    icon.addPixmap(glyph.value(1), QIcon::Disabled);
    setIcon(icon);
    setDefault(true);
  }
}
