/*
 * Maps button kinds to names, device modes to button sets, and a control's size to button
 * rectangles. Sets keep one bit per kind, so their text and row order follow the enum, not the
 * order in which they were written.
 */
#include "components/media_buttons.h"

#include <QStringList>

namespace vcl {
namespace {
// Indexed by TMPBtnType, so the order must match the enum.
const char* const kNames[kButtonKinds] = {"btPlay", "btPause", "btStop",   "btNext", "btPrev",
                                          "btStep", "btBack",  "btRecord", "btEject"};
}

const char* buttonName(TMPBtnType kind) { return kNames[kind]; }

TButtonSet autoEnabledButtons(qep::Mode mode, bool canEject) {
  TButtonSet set;
  switch (mode) {
    // Returns before the eject step below, so nothing is enabled without a device, whatever
    // canEject says.
    case qep::Mode::NotOpen: return {};
    case qep::Mode::Stopped: set = {btPlay, btNext, btPrev}; break;
    case qep::Mode::Playing: set = {btPause, btStop, btNext, btPrev}; break;
    case qep::Mode::Paused: set = {btPlay, btPause, btStop, btNext, btPrev}; break;
  }
  if (canEject) set = TButtonSet::fromBits(set.bits() | TButtonSet{btEject}.bits());
  return set;
}

QList<TMPBtnType> visibleKinds(TButtonSet visible) {
  QList<TMPBtnType> kinds;
  for (int k = 0; k < kButtonKinds; ++k)
    if (visible.contains(static_cast<TMPBtnType>(k))) kinds.append(static_cast<TMPBtnType>(k));
  return kinds;
}

QList<QRect> buttonRects(int width, int height, int count) {
  QList<QRect> rects;
  if (count <= 0) return rects;
  const int each = width / count;
  for (int i = 0; i < count; ++i) {
    // The last button takes the remainder: width 100 for 9 buttons gives eight of 11 and one of
    // 12, so the row fills the control.
    const int w = i == count - 1 ? width - each * (count - 1) : each;
    rects.append(QRect(i * each, 0, w, height));
  }
  return rects;
}

}  // namespace vcl

TButtonSet TButtonSet::parse(const QString& names) {
  TButtonSet set;
  // Unknown names are passed over, repeats set the same bit again, and spaces around a name are
  // trimmed.
  for (const QString& name : names.split(QLatin1Char(','), Qt::SkipEmptyParts))
    for (int k = 0; k < vcl::kButtonKinds; ++k)
      if (name.trimmed() == QLatin1String(vcl::buttonName(static_cast<TMPBtnType>(k))))
        set.bits_ |= bit(static_cast<TMPBtnType>(k));
  return set;
}

QString TButtonSet::toString() const {
  QStringList names;
  for (TMPBtnType k : vcl::visibleKinds(*this)) names.append(QLatin1String(vcl::buttonName(k)));
  return names.join(QLatin1Char(','));
}
