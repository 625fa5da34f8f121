/*
 * Draws a row of media buttons and turns presses on them into media engine calls. Mouse and
 * keyboard presses enter through Press, which catches what Click throws; Click consults OnClick
 * and then lets act choose the operation. Once the engine has acted, the operation calls
 * modeChanged to repaint and tell listeners, and the socket notifier does the same for events the
 * engine reports by itself. Painting, hit testing and the keys share row_, the list of visible
 * kinds, with focused_ and pressed_ as indexes into it.
 */
#include "components/media_player.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <algorithm>
#include <exception>

#include "components/accessible.h"
#include "components/application.h"
#include "components/glyph.h"
#include "components/resources.h"
#include "components/vcl_style.h"
#include "media_error.h"

namespace {

// Indexed by TMPBtnType, as glyphs_ is, so the order must match the enum.
const char* const kGlyphFiles[vcl::kButtonKinds] = {
    ":/pictures/mp_play.xpm", ":/pictures/mp_pause.xpm",  ":/pictures/mp_stop.xpm",
    ":/pictures/mp_next.xpm", ":/pictures/mp_prev.xpm",   ":/pictures/mp_step.xpm",
    ":/pictures/mp_back.xpm", ":/pictures/mp_record.xpm", ":/pictures/mp_eject.xpm",
};

// The glyph in black, for buttons that are not drawn in colour.
QPixmap blackened(const QPixmap& glyph) {
  QPixmap out(glyph.size());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setPen(Qt::black);
  // The mask is a bitmap, so its set bits are painted in the pen's colour and the rest stays
  // transparent.
  p.drawPixmap(0, 0, glyph.mask());
  return out;
}

}  // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent)
    : QWidget(parent),
      engine_(Application()->MediaBackends()),
      endOfMedia_(engine_.eventFd(), QSocketNotifier::Read, this) {
  qepInitResources();
  setFocusPolicy(Qt::StrongFocus);
  connect(&endOfMedia_, &QSocketNotifier::activated, this, [this] {
    // The end of the media changes the mode; the end of the tail after it
    // only lets the output rest. An output that failed stops playback too,
    // and its reason goes to the application's error box once the buttons
    // show the change.
    const qep::Mode before = engine_.mode();
    std::exception_ptr failure;
    try {
      engine_.handleEvents();
    } catch (...) {
      failure = std::current_exception();
    }
    modeChanged();
    if (engine_.mode() != before) emit OnNotify();
    if (!failure) return;
    try {
      // Rethrown so that HandleException is called from within a catch block, as it is in Press.
      std::rethrow_exception(failure);
    } catch (...) {
      Application()->HandleException();
    }
  });
  for (int k = 0; k < vcl::kButtonKinds; ++k) {
    const QList<QPixmap> images = vcl::splitGlyph(loadPicture(QString::fromLatin1(kGlyphFiles[k])), 1);
    // A picture that yields no image leaves a null pixmap here, and paintButton then draws the
    // button without a glyph.
    if (!images.isEmpty()) glyphs_[k] = images.first();
  }
  // The default visible_ never passes through setVisibleButtons, so the row is built here.
  row_ = vcl::visibleKinds(visible_);
}

TMediaPlayer::~TMediaPlayer() = default;

// Lets Eject, Record, Step and Back report a missing device before any other reason for failing.
void TMediaPlayer::requireOpen() const {
  if (!engine_.isOpen()) throw qep::MediaError(qep::kNoDeviceOpen);
}

void TMediaPlayer::Open() {
  try {
    engine_.open(fileName_.toStdString());
  } catch (...) {
    // Opening closes the previous device first, so a failure can still change the mode; the
    // buttons are refreshed before the caller gets the exception.
    modeChanged();
    throw;
  }
  emit Opened();
  modeChanged();
  engine_.warmUpOutput();
}

void TMediaPlayer::Close() {
  engine_.close();
  modeChanged();
}

void TMediaPlayer::Play() {
  engine_.play();
  modeChanged();
}

void TMediaPlayer::Pause() {
  if (engine_.mode() == qep::Mode::Paused) {
    engine_.resume();
  } else {
    engine_.pause();
  }
  modeChanged();
}

void TMediaPlayer::Stop() {
  engine_.stop();
  modeChanged();
}

void TMediaPlayer::Next() {
  engine_.seek(engine_.length());
  modeChanged();
  emit PositionJumped();
}

void TMediaPlayer::Previous() {
  engine_.seek(0);
  modeChanged();
  emit PositionJumped();
}

void TMediaPlayer::Seek(int ms) {
  // Negative positions become 0; the upper end is left to the engine.
  engine_.seek(std::max(ms, 0));
  modeChanged();
  emit PositionJumped();
}

void TMediaPlayer::Eject() {
  requireOpen();
  if (!engine_.canEject()) throw qep::MediaError("The device cannot eject");
}

// Clamps the level to 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. NaN fails both comparisons and so
// ends at 0 too.
void TMediaPlayer::setVolume(double level) {
  // NaN is no level: silence, as the engine makes of it.
  volume_ = level >= 1.0 ? 1.0 : (level > 0.0 ? level : 0.0);
  engine_.setGain(static_cast<float>(volume_));
}

int TMediaPlayer::Length() const { return engine_.length(); }
int TMediaPlayer::Position() const { return engine_.position(); }
qep::Mode TMediaPlayer::Mode() const { return engine_.mode(); }

void TMediaPlayer::Click(TMPBtnType button) {
  bool doDefault = true;
  // The handler gets doDefault by reference. With no handler it stays true, and a handler that
  // throws keeps the action from running.
  if (OnClick) OnClick(this, button, doDefault);
  if (doDefault) act(button);
}

void TMediaPlayer::Press(TMPBtnType button) {
  try {
    Click(button);
  } catch (...) {
    Application()->HandleException();
  }
}

void TMediaPlayer::act(TMPBtnType button) {
  switch (button) {
    case btPlay: Play(); break;
    case btPause: Pause(); break;
    case btStop: Stop(); break;
    case btNext: Next(); break;
    case btPrev: Previous(); break;
    case btEject: Eject(); break;
    case btRecord: requireOpen(); throw qep::MediaError("The device cannot record");
    case btStep:
    case btBack:
      // Sequences and waves have no frames to step through.
      requireOpen();
      break;
  }
}

void TMediaPlayer::setEnabledButtons(TButtonSet set) {
  enabled_ = set;
  update();
  vcl::notifyButtonStates(this);
}

void TMediaPlayer::setVisibleButtons(TButtonSet set) {
  visible_ = set;
  row_ = vcl::visibleKinds(set);
  // The old index belonged to the old row: 7 would lie outside a row of three buttons.
  focused_ = 0;
  update();
}

void TMediaPlayer::setColoredButtons(TButtonSet set) {
  colored_ = set;
  update();
}

TButtonSet TMediaPlayer::ActiveButtons() const {
  if (!autoEnable_) return enabled_;
  const qep::Mode mode = Mode();
  // The engine is asked about ejecting only while a device is open.
  const bool canEject = mode != qep::Mode::NotOpen && engine_.canEject();
  // The intersection means AutoEnable can only take buttons away: when stopped, with Play and Stop
  // enabled, only Play remains.
  return vcl::autoEnabledButtons(mode, canEject) & enabled_;
}

// An empty row has no focused button, so btPlay is only a placeholder; keyPressEvent checks for an
// empty row before relying on it.
TMPBtnType TMediaPlayer::FocusedButton() const { return row_.isEmpty() ? btPlay : row_.at(focused_); }

QRect TMediaPlayer::ButtonRect(TMPBtnType button) const {
  const int index = static_cast<int>(row_.indexOf(button));
  // A hidden button has no place in the row and gets a null rectangle.
  if (index < 0) return {};
  return vcl::buttonRects(width(), height(), static_cast<int>(row_.size())).at(index);
}

void TMediaPlayer::modeChanged() {
  update();
  vcl::notifyButtonStates(this);
  emit ModeChanged();
}

int TMediaPlayer::buttonAt(const QPoint& pos) const {
  // Worked out from the current size by the same function as in paintEvent, so clicks land on the
  // buttons as drawn. An empty row gives no rectangles and the result -1.
  const QList<QRect> rects = vcl::buttonRects(width(), height(), static_cast<int>(row_.size()));
  for (int i = 0; i < rects.size(); ++i)
    if (rects.at(i).contains(pos)) return i;
  return -1;
}

void TMediaPlayer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = buttonAt(event->position().toPoint());
  // The index test must come first, as row_.at(-1) would be out of range. A press on an inactive
  // button moves neither the focus nor the pressed state.
  if (index < 0 || !ActiveButtons().contains(row_.at(index))) return;
  pressed_ = index;
  pressedInside_ = true;
  focused_ = index;
  update();
  vcl::notifyFocusedButton(this);
}

void TMediaPlayer::mouseMoveEvent(QMouseEvent* event) {
  if (pressed_ < 0) return;
  // Dragging off the button raises it but keeps pressed_, so dragging back sinks it again.
  const bool inside = buttonAt(event->position().toPoint()) == pressed_;
  if (inside != pressedInside_) {
    pressedInside_ = inside;
    update();
  }
}

void TMediaPlayer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || pressed_ < 0) return;
  const int index = pressed_;
  const bool inside = buttonAt(event->position().toPoint()) == index;
  // Cleared before Press runs, because a handler or an error box may keep control for a while and
  // the button should not stay drawn as held.
  pressed_ = -1;
  update();
  // A release away from the button where the press began cancels it.
  if (inside) Press(row_.at(index));
}

void TMediaPlayer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      // The focus stops at either end of the row instead of wrapping, and it can rest on disabled
      // buttons.
      if (focused_ > 0) --focused_;
      update();
      vcl::notifyFocusedButton(this);
      return;
    case Qt::Key_Right:
      if (focused_ + 1 < row_.size()) ++focused_;
      update();
      vcl::notifyFocusedButton(this);
      return;
    case Qt::Key_Space:
      // One press acts once: a held key's autorepeat would toggle Pause and
      // Play over and over. The keyboard answers to EnabledButtons alone,
      // even while the button is drawn disabled.
      if (event->isAutoRepeat()) return;
      if (!row_.isEmpty() && enabled_.contains(FocusedButton())) Press(FocusedButton());
      return;
    default: QWidget::keyPressEvent(event);
  }
}

void TMediaPlayer::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
  // After Qt has told a screen reader that the control has the focus, so the
  // button is what it reads last.
  QMetaObject::invokeMethod(
      this, [this] { vcl::notifyFocusedButton(this); }, Qt::QueuedConnection);
}

void TMediaPlayer::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TMediaPlayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TButtonSet active = ActiveButtons();
  const QList<QRect> rects = vcl::buttonRects(width(), height(), static_cast<int>(row_.size()));
  for (int i = 0; i < rects.size(); ++i)
    paintButton(p, rects.at(i), row_.at(i), active.contains(row_.at(i)), i == pressed_ && pressedInside_,
                hasFocus() && i == focused_);
}

void TMediaPlayer::paintButton(QPainter& p, const QRect& r, TMPBtnType kind, bool active, bool sunken,
                               bool focused) const {
  const QColor light = vcl::namedColor(QStringLiteral("clBtnHighlight"));
  const QColor dark = vcl::namedColor(QStringLiteral("clBtnShadow"));
  p.fillRect(r, vcl::namedColor(QStringLiteral("clBtnFace")));
  p.setPen(Qt::black);
  // A one-pixel pen draws one pixel beyond the rectangle's width and height, so both shrink by 1:
  // a button 20 wide is outlined on columns 0 to 19.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  const QRect in = r.adjusted(1, 1, -2, -2);
  // Light from the top left makes the button look raised; swapping the two colours makes it look
  // pressed in.
  p.setPen(sunken ? dark : light);
  p.drawLine(in.topLeft(), in.topRight());
  p.drawLine(in.topLeft(), in.bottomLeft());
  p.setPen(sunken ? light : dark);
  p.drawLine(in.bottomLeft(), in.bottomRight());
  p.drawLine(in.topRight(), in.bottomRight());

  const QPixmap& glyph = glyphs_[kind];
  if (!glyph.isNull()) {
    QPixmap shown = colored_.contains(kind) ? glyph : blackened(glyph);
    // Made from the original glyph, since only its mask counts: an inactive button looks the same
    // whether or not it is in colored_.
    if (!active) shown = vcl::embossedGlyph(glyph);
    // Centred on the size of the pixmap actually shown, as the embossed one is a pixel larger each
    // way; a sunken button's glyph shifts one pixel down and right.
    const QPoint at = r.center() - QPoint(shown.width() / 2, shown.height() / 2) + (sunken ? QPoint(1, 1) : QPoint());
    p.drawPixmap(at, shown);
  }
  if (focused) {
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(r.adjusted(3, 3, -4, -4));
  }
}
