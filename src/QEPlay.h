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

  // A file handed to the player from outside (the command line, another
  // launch, a drop): opened as the Open command opens it, with its warning
  // when it cannot be, and played.
  void OpenAndPlay(const QString& path);

 public slots:
  void sbExitClick();
  void sbOpenFileClick();
  void FormCreate();
  void sbAboutClick();

 protected:
  // A local file dragged over the window may be dropped; nothing else is
  // taken.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TMidiPanel* MidiPanel = nullptr;
};

extern TfRAVadave* fRAVadave;
