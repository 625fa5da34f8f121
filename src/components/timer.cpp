#include "components/timer.h"

#include <QTimerEvent>
#include <stdexcept>

#include "components/application.h"

namespace {

TTimer::TimerSource& timerSource() {
  static TTimer::TimerSource source;
  return source;
}

}  // namespace

TTimer::TTimer(QObject* owner) : QObject(owner) { restart(); }

TTimer::~TTimer() {
  if (id_ != 0) killTimer(id_);
}

void TTimer::setTimerSource(TimerSource source) { timerSource() = std::move(source); }

void TTimer::setInterval(int ms) {
  interval_ = ms;
  restart();
}

void TTimer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  sleeping_ = false;
  restart();
}

void TTimer::Sleep() {
  if (!enabled_ || sleeping_) return;
  sleeping_ = true;
  restart();
}

void TTimer::Wake() {
  if (!sleeping_) return;
  sleeping_ = false;
  // Called from other components' notifications, so a refused timer goes to
  // the application's error box rather than to them.
  try {
    restart();
  } catch (...) {
    if (auto* app = Application()) app->HandleException();
  }
}

void TTimer::restart() {
  if (id_ != 0) killTimer(id_);
  id_ = 0;
  if (!enabled_ || sleeping_ || interval_ <= 0) return;
  id_ = timerSource() ? timerSource()(this, interval_) : startTimer(interval_, Qt::PreciseTimer);
  if (id_ == 0) {
    enabled_ = false;
    throw std::runtime_error("Not enough timers available");
  }
}

void TTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != id_) return;
  // A failure of the tick's handler goes to the application's error box
  // here rather than through Qt's event code.
  try {
    emit OnTimer(this);
  } catch (...) {
    if (auto* app = Application()) app->HandleException();
  }
}
