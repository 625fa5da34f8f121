#pragma once

// A timer whose ticks arrive through the event loop. Enabling it fails with
// "Not enough timers available" when the system refuses a timer.

#include <QObject>
#include <functional>

class TTimer : public QObject {
  Q_OBJECT

 public:
  explicit TTimer(QObject* owner);
  ~TTimer() override;

  int Interval() const { return interval_; }
  void setInterval(int ms);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // An enabled timer can sleep while its ticks would change nothing: it
  // stays Enabled but wakes nobody until Wake(). Wake() on a timer that does
  // not sleep does nothing.
  void Sleep();
  void Wake();
  bool Sleeping() const { return sleeping_; }

  // How a timer is obtained; returns 0 when the system refuses one. Tests
  // replace it to play a system out of timers.
  using TimerSource = std::function<int(QObject* owner, int intervalMs)>;
  static void setTimerSource(TimerSource source);

 signals:
  void OnTimer(QObject* sender);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void restart();

  int interval_ = 1000;
  bool enabled_ = true;
  bool sleeping_ = false;
  int id_ = 0;
};
