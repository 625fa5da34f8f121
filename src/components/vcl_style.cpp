/*
 * Turns textual colour names and font descriptions into Qt colours and fonts, and puts them on
 * widgets. A description goes from applyFont to parseFont, which hands its colour field to
 * namedColor and returns both results together. The remaining functions act on the whole
 * application instead of one widget: one fills Qt's font substitution table, the other replaces
 * the application's style.
 */
#include "components/vcl_style.h"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QStringList>
#include <QWidget>

namespace vcl {

QColor namedColor(const QString& name) {
  struct Named {
    const char* name;
    QRgb rgb;
  };
  static const Named fixed[] = {
      {"clBlack", qRgb(0, 0, 0)},    {"clNavy", qRgb(0, 0, 128)},     {"clGreen", qRgb(0, 128, 0)},
      {"clTeal", qRgb(0, 128, 128)}, {"clPurple", qRgb(128, 0, 128)}, {"clGray", qRgb(128, 128, 128)},
      {"clRed", qRgb(255, 0, 0)},    {"clLime", qRgb(0, 255, 0)},     {"clWhite", qRgb(255, 255, 255)},
      {"clMaroon", qRgb(128, 0, 0)}, {"clOlive", qRgb(128, 128, 0)},  {"clSilver", qRgb(192, 192, 192)},
      {"clBlue", qRgb(0, 0, 255)},   {"clYellow", qRgb(255, 255, 0)}, {"clFuchsia", qRgb(255, 0, 255)},
      {"clAqua", qRgb(0, 255, 255)},
  };
  // Matching is exact, case included: "clNavy" gives (0, 0, 128), while "clnavy" falls through to
  // the invalid colour at the end.
  for (const Named& n : fixed)
    if (name == QLatin1String(n.name)) return QColor(n.rgb);
  // Read at each call, so a system colour reflects the palette in force then; a QColor already
  // returned does not follow later changes.
  const QPalette palette = QApplication::palette();
  if (name == QLatin1String("clBtnFace")) return palette.color(QPalette::Button);
  if (name == QLatin1String("clWindowText")) return palette.color(QPalette::WindowText);
  if (name == QLatin1String("clBtnHighlight")) return palette.color(QPalette::Light);
  if (name == QLatin1String("clBtnShadow")) return palette.color(QPalette::Dark);
  return {};
}

FontSpec parseFont(const QString& spec) {
  // Trailing fields may be left out: value() gives an empty string past the end, or the default it
  // is passed. "Arial" alone keeps the default size and takes clWindowText, but "Arial;-11;" has
  // an empty third field, which counts as a colour name.
  const QStringList parts = spec.split(QLatin1Char(';'));
  FontSpec result;
  result.font.setFamilies({parts.value(0)});
  const int height = parts.value(1).toInt();
  // "Tahoma;-11;clNavy;bold" gives 11 pixels and "Tahoma;8" gives 8 points. Zero, or text that is
  // not a number, leaves the default size.
  if (height < 0) {
    result.font.setPixelSize(-height);
  } else if (height > 0) {
    result.font.setPointSize(height);
  }
  result.color = namedColor(parts.value(2, QStringLiteral("clWindowText")));
  result.font.setBold(parts.value(3) == QLatin1String("bold"));
  return result;
}

void applyFont(QWidget* widget, const QString& spec) {
  const FontSpec f = parseFont(spec);
  widget->setFont(f.font);
  // Starts from the widget's own palette so that its other roles keep their colours.
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, f.color);
  palette.setColor(QPalette::ButtonText, f.color);
  palette.setColor(QPalette::Text, f.color);
  widget->setPalette(palette);
}

// Qt turns to a list only when the named family is not installed and tries its entries in order,
// so the order within each list is the preference.
void installFontSubstitutions() {
  // Liberation's faces have the metrics of Arial and Times New Roman.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("System"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("Small Fonts"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
  QFont::insertSubstitutions(QStringLiteral("Times New Roman"), {QStringLiteral("Liberation Serif")});
  QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"),
                             {QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans")});
}

namespace {

class PlainButtonsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

}  // namespace

// QApplication takes ownership of the style, so nothing here deletes it.
void installStyle() { QApplication::setStyle(new PlainButtonsStyle); }

}  // namespace vcl
