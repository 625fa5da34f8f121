#pragma once

// The media control's button kinds, button sets, and the arithmetic of its
// button row, apart from the widget so tests can reach it.

#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

#include "media_engine.h"

enum TMPBtnType : std::uint8_t { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject };

// A set of button kinds, as a bit per kind.
class TButtonSet {
 public:
  constexpr TButtonSet() = default;
  constexpr TButtonSet(std::initializer_list<TMPBtnType> kinds) {
    for (TMPBtnType k : kinds) bits_ |= bit(k);
  }
  static constexpr TButtonSet all() { return fromBits(0x1ff); }
  static constexpr TButtonSet fromBits(std::uint16_t bits) {
    TButtonSet s;
    s.bits_ = bits & 0x1ff;
    return s;
  }
  // "btPlay,btPause" as the window description writes it.
  static TButtonSet parse(const QString& names);

  constexpr bool contains(TMPBtnType k) const { return (bits_ & bit(k)) != 0; }
  constexpr TButtonSet operator&(TButtonSet o) const { return fromBits(bits_ & o.bits_); }
  constexpr bool operator==(TButtonSet o) const { return bits_ == o.bits_; }
  constexpr bool operator!=(TButtonSet o) const { return bits_ != o.bits_; }
  constexpr std::uint16_t bits() const { return bits_; }
  QString toString() const;

 private:
  static constexpr std::uint16_t bit(TMPBtnType k) { return static_cast<std::uint16_t>(1u << k); }
  std::uint16_t bits_ = 0;
};

namespace vcl {

constexpr int kButtonKinds = 9;
const char* buttonName(TMPBtnType kind);

// The buttons that AutoEnable lets act in a mode.
TButtonSet autoEnabledButtons(qep::Mode mode, bool canEject);

// The visible buttons in order, left to right.
QList<TMPBtnType> visibleKinds(TButtonSet visible);

// The rectangles of `count` buttons in one row across a control: each has
// the same width, and the last takes what is left over.
QList<QRect> buttonRects(int width, int height, int count);

}  // namespace vcl
