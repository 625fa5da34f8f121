#include "QEPlay.h"

#include <QDBusConnection>

#include "IFMIDI.h"
#include "about.h"
#include "desktop/mpris_service.h"

TfRAVadave* fRAVadave = nullptr;

TfRAVadave::TfRAVadave(QWidget* parent) : TForm(parent) {
  setupUi(this);
  finishCreation();
}

void TfRAVadave::PublishOnSessionBus() {
  MprisService::publish(QDBusConnection::sessionBus(), MediaPlayer1, this, [this] { sbExitClick(); });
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
