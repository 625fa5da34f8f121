#pragma once

// The length and progress panel: opens the media control's file, shows its
// length as minutes and seconds, and once Play has been pressed shows the
// playback progress as a percentage bar, refreshed every 100 ms.

#include <QString>

#include "components/form.h"
#include "components/gauge.h"
#include "components/label.h"
#include "components/media_player.h"
#include "components/panel.h"
#include "components/timer.h"

// The length shown for a device length in milliseconds: whole seconds,
// rounded to the nearest (halves up), as minutes, ":" and seconds, unpadded.
QString FormatLength(int lengthMs);

// The gauge's progress for a position and length: position * 100 div length,
// truncated toward zero, without overflow. The gauge clamps it into 0..100.
int ProgressPercent(int position, int length);

class TMidiPanel : public TPanel {
  Q_OBJECT

 public:
  TMidiPanel(QWidget* owner, TMediaPlayer* mediaPlayer);

  TMediaPlayer* MP;
  TTimer* Timer;
  TGauge* Gauge;
  TLabel* LabLit;
  TLabel* LabVal;

  void Open();
  // Open without the warning: returns why the file could not be opened, or
  // nothing once it is open and its length shown.
  QString TryOpen();

 public slots:
  void MPTime(QObject* sender);
  void MPClick(QObject* sender, TMPBtnType button, bool& doDefault);

 private:
  // What the last tick saw. While the device rests and nothing moved since,
  // further ticks would repeat it, so the clock sleeps until the media
  // control changes.
  struct Seen {
    bool open = false;
    int position = 0;
    int length = 0;
    bool operator==(const Seen& other) const {
      return open == other.open && position == other.position && length == other.length;
    }
  };
  void sleepWhileStill(const Seen& now);
  Seen seen_;
};
