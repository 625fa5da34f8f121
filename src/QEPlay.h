#pragma once

// The main window: toolbar, menu bar, media control, track bar, file dialog
// and the length panel. Its components come from its description; its code
// is the handlers.

#include "components/form.h"
#include "ui_QEPlay.h"

class TMidiPanel;

class TfRAVadave : public TForm, public Ui::TfRAVadave {
  Q_OBJECT

 public:
  explicit TfRAVadave(QWidget* parent = nullptr);

  TMidiPanel* midiPanel() const { return MidiPanel; }

  // Media keys and the desktop's sound menu press the media control's
  // buttons over the session bus; without a bus the window is as it was.
  // Done once the window is up: reaching the bus costs a few milliseconds.
  void PublishOnSessionBus();

 public slots:
  void sbExitClick();
  void sbOpenFileClick();
  void FormCreate();
  void sbAboutClick();

 private:
  TMidiPanel* MidiPanel = nullptr;
};

extern TfRAVadave* fRAVadave;
