#pragma once

// What screen readers (AT-SPI on Linux) learn about the painted components.
// The media control is a tool bar whose children are its visible buttons,
// each named for its kind, disabled while drawn disabled, focused while the
// keyboard is on it, and pressable. The gauge is a progress bar whose value
// is its percentage.

class TMediaPlayer;
class TGauge;

namespace vcl {

// Makes Qt ask us for the interfaces of our painted components; once per
// application.
void installAccessibility();

// Tell a listening screen reader that the media control's buttons changed
// their state, or that the keyboard moved to another button.
void notifyButtonStates(TMediaPlayer* control);
void notifyFocusedButton(TMediaPlayer* control);

// Tell a listening screen reader that the gauge shows another value.
void notifyGaugeValue(TGauge* gauge);

}  // namespace vcl
