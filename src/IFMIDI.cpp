/*
 * Ties a media control to a length label and a progress gauge through a timer. Pressing Play
 * enables the timer, and each tick takes a snapshot of the device, decides whether the timer may
 * sleep, then redraws the gauge. A mode change on the control wakes the timer again.
 */
#include "IFMIDI.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "components/message_box.h"
#include "components/vcl_style.h"

QString FormatLength(int lengthMs) {
  // For example, 61500 ms becomes 62000 / 1000 = 62 seconds, shown as "1:2".
  const long long seconds = (static_cast<long long>(lengthMs) + 500) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60);
}

int ProgressPercent(int position, int length) {
  // The length must not be 0; MPTime returns before calling with one. Position 2 of 3 gives 200 /
  // 3 = 66.
  const long long percent = static_cast<long long>(position) * 100 / length;
  return static_cast<int>(std::clamp<long long>(percent, INT_MIN, INT_MAX));
}

TMidiPanel::TMidiPanel(QWidget* owner, TMediaPlayer* mediaPlayer) : TPanel(owner) {
  // The owner is the window; the panel sits directly on its client area.
  auto* form = qobject_cast<TForm*>(owner);
  // Set before the geometry below, which measures the control's place against parentWidget().
  setParent(form != nullptr ? form->Client() : owner);

  MP = mediaPlayer;
  MP->OnClick = [this](QObject* sender, TMPBtnType button, bool& doDefault) { MPClick(sender, button, doDefault); };

  Timer = new TTimer(this);
  Timer->setInterval(100);
  Timer->setEnabled(false);
  connect(Timer, &TTimer::OnTimer, this, &TMidiPanel::MPTime);
  connect(MP, &TMediaPlayer::ModeChanged, Timer, &TTimer::Wake);

  // The media control's place is read in the window's coordinates; the
  // constants are pixels.
  const int top = MP->mapTo(parentWidget(), QPoint(0, 0)).y() + MP->height() + 5;
  setGeometry(192, top, 170, parentWidget()->height() - top - 7);

  LabLit = new TLabel(this);
  LabLit->move(5, 2);
  LabLit->setCaption(QStringLiteral("Length :"));

  LabVal = new TLabel(this);
  LabVal->move(width() - 85, 2);
  LabVal->setAlignmentName(QStringLiteral("taRightJustify"));
  LabVal->setCaption(QStringLiteral("0"));

  Gauge = new TGauge(this);
  Gauge->setGeometry(5, 17, width() - 10, 15);
  Gauge->setBackColor(vcl::namedColor(QStringLiteral("clNavy")));
  Gauge->setForeColor(vcl::namedColor(QStringLiteral("clLime")));
  Gauge->setProgress(0);
  show();
}

void TMidiPanel::Open() {
  // The engine's message gives the path and the reason, as qep-media says it.
  const QString reason = TryOpen();
  if (!reason.isEmpty())
    ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Could not open file"),
                   reason);
}

QString TMidiPanel::TryOpen() {
  try {
    // Exceptions end here and become text for the caller. On failure the length label keeps its
    // previous value.
    MP->Open();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Could not open file");
  }
  LabVal->setCaption(FormatLength(MP->Length()));
  return {};
}

void TMidiPanel::MPClick(QObject*, TMPBtnType button, bool&) {
  if (button == btPlay) Timer->setEnabled(true);
}

void TMidiPanel::MPTime(QObject*) {
  Seen now;
  now.open = MP->IsOpen();
  if (now.open) {
    now.position = MP->Position();
    now.length = MP->Length();
  }
  // Runs before the early return, so the timer can sleep with no device open too.
  sleepWhileStill(now);
  // With no device open, or nothing to measure, the gauge stays as it is.
  if (!now.open || now.length <= 0) return;
  Gauge->setProgress(ProgressPercent(now.position, now.length));
}

void TMidiPanel::sleepWhileStill(const Seen& now) {
  // A change is stored and drawn on one tick, and only an identical next tick sleeps. While
  // playing, two ticks may see the same position, so the mode is checked as well.
  if (now == seen_ && MP->Mode() != qep::Mode::Playing) Timer->Sleep();
  seen_ = now;
}
