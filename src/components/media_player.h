#pragma once

// The media control: a row of Play, Pause, Stop, Next, Prev (and Step, Back,
// Record, Eject) buttons over the media engine. A press first raises OnClick,
// which may clear DoDefault; then the button's action runs. With AutoEnable
// the buttons follow the device's mode, including the end of the media,
// which the engine reports through its event descriptor (never a call from
// the audio thread).

#include <QList>
#include <QPixmap>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>
#include <functional>

#include "components/media_buttons.h"
#include "media_engine.h"

class TMediaPlayer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString EnabledButtons READ enabledButtonsText WRITE setEnabledButtonsText)
  Q_PROPERTY(QString VisibleButtons READ visibleButtonsText WRITE setVisibleButtonsText)
  Q_PROPERTY(QString ColoredButtons READ coloredButtonsText WRITE setColoredButtonsText)
  Q_PROPERTY(bool AutoEnable MEMBER autoEnable_)
  Q_PROPERTY(bool AutoOpen MEMBER autoOpen_)
  Q_PROPERTY(bool AutoRewind MEMBER autoRewind_)
  Q_PROPERTY(bool Shareable MEMBER shareable_)
  Q_PROPERTY(QString DeviceType MEMBER deviceType_)
  Q_PROPERTY(QString Display MEMBER display_)
  Q_PROPERTY(QString FileName READ FileName WRITE setFileName)

 public:
  // Plays through the application's media back-ends.
  explicit TMediaPlayer(QWidget* parent = nullptr);
  ~TMediaPlayer() override;

  using ClickHandler = std::function<void(QObject* sender, TMPBtnType button, bool& doDefault)>;
  ClickHandler OnClick;

  QString FileName() const { return fileName_; }
  void setFileName(const QString& name) { fileName_ = name; }

  // Device operations; each fails with "No MCI device open" without one.
  void Open();  // closes any open device, then opens FileName
  void Close();
  void Play();
  void Pause();  // pauses, or resumes when paused
  void Stop();
  void Next();
  void Previous();
  void Eject();
  // Moves playback to `ms`, as Next and Prev do: playing or paused stays so,
  // and the end stops playback.
  void Seek(int ms);
  int Length() const;
  int Position() const;
  qep::Mode Mode() const;
  bool IsOpen() const { return engine_.isOpen(); }

  // The level playback is heard at, 0 to 1 (1 at first), for every file
  // this control opens while it lives.
  double Volume() const { return volume_; }
  void setVolume(double level);

  // A press of a button: OnClick, then the action while DoDefault holds.
  // Failures reach the caller.
  void Click(TMPBtnType button);
  // A press from the mouse, the keyboard or the desktop's media keys: Click,
  // with a failure going to the application's error box here rather than to
  // the caller (Qt's event code or the bus).
  void Press(TMPBtnType button);

  TButtonSet EnabledButtons() const { return enabled_; }
  void setEnabledButtons(TButtonSet set);
  TButtonSet VisibleButtons() const { return visible_; }
  void setVisibleButtons(TButtonSet set);
  TButtonSet ColoredButtons() const { return colored_; }
  void setColoredButtons(TButtonSet set);

  // The buttons that respond to the mouse now: EnabledButtons, and with
  // AutoEnable only those that suit the device's mode.
  TButtonSet ActiveButtons() const;
  // The button the keyboard acts on.
  TMPBtnType FocusedButton() const;
  // Where a visible button is drawn, in the control's coordinates.
  QRect ButtonRect(TMPBtnType button) const;

 signals:
  // The device's mode changed on its own (the end of the media).
  void OnNotify();
  // The device, its mode or its position may have changed, by any route.
  void ModeChanged();
  // A file was opened (just before the ModeChanged that follows).
  void Opened();
  // Next, Prev or Seek moved the position (after the ModeChanged that
  // follows).
  void PositionJumped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString enabledButtonsText() const { return enabled_.toString(); }
  void setEnabledButtonsText(const QString& names) { setEnabledButtons(TButtonSet::parse(names)); }
  QString visibleButtonsText() const { return visible_.toString(); }
  void setVisibleButtonsText(const QString& names) { setVisibleButtons(TButtonSet::parse(names)); }
  QString coloredButtonsText() const { return colored_.toString(); }
  void setColoredButtonsText(const QString& names) { setColoredButtons(TButtonSet::parse(names)); }

  void act(TMPBtnType button);
  void requireOpen() const;
  void modeChanged();
  int buttonAt(const QPoint& pos) const;
  void paintButton(QPainter& p, const QRect& r, TMPBtnType kind, bool active, bool sunken, bool focused) const;

  qep::MediaEngine engine_;
  // Watches engine_'s event descriptor, so it is declared after engine_ and
  // goes first, while the descriptor is still open.
  QSocketNotifier endOfMedia_;
  QString fileName_;
  TButtonSet enabled_ = TButtonSet::all();
  TButtonSet visible_ = TButtonSet::all();
  TButtonSet colored_ = TButtonSet::all();
  QList<TMPBtnType> row_;  // visible kinds, left to right
  bool autoEnable_ = true;
  bool autoOpen_ = false;
  bool autoRewind_ = true;
  bool shareable_ = false;
  double volume_ = 1.0;  // as asked, clamped; the engine's gain is a float
  QString deviceType_ = QStringLiteral("dtAutoSelect");
  QString display_;
  int focused_ = 0;   // index into row_
  int pressed_ = -1;  // index into row_ while the mouse holds a button
  bool pressedInside_ = false;
  QPixmap glyphs_[vcl::kButtonKinds];
};
