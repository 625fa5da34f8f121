/*
 * Qt calls componentInterface for an object it has no interface for yet, and gets a tool bar for
 * the media control, a progress bar for the gauge and null for the rest. The tool bar makes its
 * button interfaces through button(), which keeps their cache ids, so a kind has one interface
 * however it is reached. State is read from the widgets at each query, not copied here. The notify
 * functions only send events, after which the reader queries the interfaces again.
 */
#include "components/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <array>

#include "components/gauge.h"
#include "components/media_player.h"
#include "components/message_box.h"

namespace {

// The name a media control button is read by.
QString buttonName(TMPBtnType kind) {
  // Indexed by the enum's value, so the order here must be that of TMPBtnType.
  static const char* const names[vcl::kButtonKinds] = {"Play", "Pause", "Stop",   "Next", "Prev",
                                                       "Step", "Back",  "Record", "Eject"};
  return QString::fromLatin1(names[kind]);
}

// One button of the row. It has no object of its own, so the control's
// interface makes it once per kind and registers it with Qt's cache.
class MediaButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  MediaButtonAccessible(TMediaPlayer* control, TMPBtnType kind) : control_(control), kind_(kind) {}

  // A button that gets hidden keeps its interface, which turns invalid until the button is visible
  // again.
  bool isValid() const override { return control_ != nullptr && control_->VisibleButtons().contains(kind_); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return control_ ? control_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(control_); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? buttonName(kind_) : QString(); }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    // ButtonRect is relative to the control, while Qt expects screen coordinates; only the corner
    // needs mapping.
    const QRect r = control_->ButtonRect(kind_);
    return QRect(control_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.disabled = !control_->ActiveButtons().contains(kind_);
    s.focusable = true;
    // The buttons are not widgets: the control holds the keyboard focus and says which button it
    // is on.
    s.focused = control_->hasFocus() && control_->FocusedButton() == kind_;
    s.invisible = !control_->isVisible();
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the action base lies at another address than the first base, and a void
    // pointer carries no type to correct it by.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return state().disabled ? QStringList() : QStringList{pressAction()}; }
  void doAction(const QString& action) override {
    // As a mouse click: only a button that acts now. The press comes after
    // the screen reader has its answer, so a box the press opens does not
    // keep the reader waiting on it; while a box is open, nothing happens.
    if (action != pressAction() || !isValid() || MessageBoxShowing()) return;
    QMetaObject::invokeMethod(
        control_,
        [control = control_, kind = kind_] {
          // Checked again because the button may have gone inactive, or a box opened, between the
          // request and this call.
          if (control && !MessageBoxShowing() && control->ActiveButtons().contains(kind)) control->Press(kind);
        },
        Qt::QueuedConnection);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Becomes null when the control is destroyed, which isValid() and the queued press both test.
  QPointer<TMediaPlayer> control_;
  TMPBtnType kind_;
};

class MediaControlAccessible : public QAccessibleWidget {
 public:
  explicit MediaControlAccessible(TMediaPlayer* control) : QAccessibleWidget(control, QAccessible::ToolBar) {}

  // Child indexes are positions among the visible buttons, not kinds: with two visible,
  // childCount() is 2 and child(2) is null.
  int childCount() const override { return static_cast<int>(kinds().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<TMPBtnType> row = kinds();
    if (index < 0 || index >= row.size()) return nullptr;
    return button(row.at(index));
  }
  // Compares only with interfaces already made, so a search creates none; a hidden button's gives
  // -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const QList<TMPBtnType> row = kinds();
    for (int i = 0; i < row.size(); ++i)
      if (ids_[row.at(i)] != 0 && QAccessible::accessibleInterface(ids_[row.at(i)]) == child) return i;
    return -1;
  }
  // Takes screen coordinates, as rect() returns them; a point outside the visible buttons gives
  // null.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i)
      if (child(i)->rect().contains(x, y)) return child(i);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return control()->hasFocus() ? button(control()->FocusedButton()) : nullptr;
  }

  // Makes the interface on first use and hands it to Qt's cache, which owns it from then on. The
  // id is a reference into ids_, so the assignment is what remembers it for the next call.
  QAccessibleInterface* button(TMPBtnType kind) const {
    QAccessible::Id& id = ids_[kind];
    if (id == 0) id = QAccessible::registerAccessibleInterface(new MediaButtonAccessible(control(), kind));
    return QAccessible::accessibleInterface(id);
  }

 protected:
  // The button interfaces have no QObject whose destruction would make Qt drop them, so they are
  // removed from the cache here.
  ~MediaControlAccessible() override {
    for (QAccessible::Id id : ids_)
      if (id != 0) QAccessible::deleteAccessibleInterface(id);
  }

 private:
  TMediaPlayer* control() const { return static_cast<TMediaPlayer*>(widget()); }
  QList<TMPBtnType> kinds() const { return vcl::visibleKinds(control()->VisibleButtons()); }

  // Indexed by kind, so an id stays put when other buttons show or hide; mutable because the const
  // queries fill it.
  mutable std::array<QAccessible::Id, vcl::kButtonKinds> ids_{};  // 0: not made yet
};

class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit GaugeAccessible(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return vcl::percentText(gauge()->PercentDone());
    return QAccessibleWidget::text(t);
  }
  // Adds the value interface and leaves other requests to the widget's own implementation.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QVariant currentValue() const override { return gauge()->PercentDone(); }
  void setCurrentValue(const QVariant&) override {}  // it only shows progress
  // The range is that of the percentage that currentValue() returns, not the gauge's own minimum
  // and maximum.
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TGauge* gauge() const { return static_cast<TGauge*>(widget()); }
};

// Null sends Qt on to its other factories, so ordinary widgets keep their standard interfaces. Qt
// takes ownership of what is returned.
QAccessibleInterface* componentInterface(const QString&, QObject* object) {
  if (auto* control = qobject_cast<TMediaPlayer*>(object)) return new MediaControlAccessible(control);
  if (auto* gauge = qobject_cast<TGauge*>(object)) return new GaugeAccessible(gauge);
  return nullptr;
}

// The cast is unchecked: installAccessibility() must have run before Qt first makes an interface
// for the control, or this would be another class.
MediaControlAccessible* controlInterface(TMediaPlayer* control) {
  return static_cast<MediaControlAccessible*>(QAccessible::queryAccessibleInterface(control));
}

}  // namespace

namespace vcl {

void installAccessibility() { QAccessible::installFactory(componentInterface); }

// Only while a screen reader listens: the interfaces are made on first use.

void notifyButtonStates(TMediaPlayer* control) {
  if (!QAccessible::isActive()) return;
  MediaControlAccessible* iface = controlInterface(control);
  if (iface == nullptr) return;
  // In this event the set bits name what changed, not the new value; the reader gets that from
  // state(). It goes out for each visible button, changed or not.
  QAccessible::State changed;
  changed.disabled = true;
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleStateChangeEvent event(iface->child(i), changed);
    QAccessible::updateAccessibility(&event);
  }
}

void notifyFocusedButton(TMediaPlayer* control) {
  if (!QAccessible::isActive() || !control->hasFocus()) return;
  MediaControlAccessible* iface = controlInterface(control);
  if (iface == nullptr) return;
  // Built from the interface, as the button has no object to name; button() makes it if this is
  // its first use.
  QAccessibleEvent event(iface->button(control->FocusedButton()), QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

void notifyGaugeValue(TGauge* gauge) {
  if (!QAccessible::isActive()) return;
  QAccessibleValueChangeEvent event(gauge, gauge->PercentDone());
  QAccessible::updateAccessibility(&event);
}

}  // namespace vcl
