#include "QEPlay.h"

#include "IFMIDI.h"
#include "about.h"

TfRAVadave* fRAVadave = nullptr;

TfRAVadave::TfRAVadave(QWidget* parent) : TForm(parent) {
  setupUi(this);
  finishCreation();
}

void TfRAVadave::FormCreate() { MidiPanel = new TMidiPanel(this, MediaPlayer1); }

void TfRAVadave::sbOpenFileClick() {
  if (!OpenDialog1->Execute()) return;
  MediaPlayer1->setFileName(OpenDialog1->FileName());
  MidiPanel->Open();
}

void TfRAVadave::sbExitClick() { close(); }

void TfRAVadave::sbAboutClick() {
  if (AboutBox != nullptr) AboutBox->Show();
}
