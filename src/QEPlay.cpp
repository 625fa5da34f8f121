#include "QEPlay.h"

#include <QDBusConnection>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "IFMIDI.h"
#include "about.h"
#include "desktop/mpris_service.h"

TfRAVadave* fRAVadave = nullptr;

namespace {

// The file a drag carries: the first of its URLs, when that is a local file
// that is there. A folder, a remote URL or text is not taken.
QString droppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) return {};
  const QUrl url = data->urls().constFirst();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

TfRAVadave::TfRAVadave(QWidget* parent) : TForm(parent) {
  setupUi(this);
  finishCreation();
  setAcceptDrops(true);
}

void TfRAVadave::PublishOnSessionBus() {
  MprisService::publish(
      QDBusConnection::sessionBus(), MediaPlayer1, this, [this] { sbExitClick(); },
      [this](const QString& path) {
        MediaPlayer1->setFileName(path);
        return MidiPanel->TryOpen();
      });
}

void TfRAVadave::OpenAndPlay(const QString& path) {
  MediaPlayer1->setFileName(path);
  MidiPanel->Open();
  if (MediaPlayer1->ActiveButtons().contains(btPlay)) MediaPlayer1->Press(btPlay);
}

void TfRAVadave::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfRAVadave::dropEvent(QDropEvent* event) {
  const QString path = droppedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // After the drop has been answered, so the source is not held while a
  // warning waits for the user.
  QMetaObject::invokeMethod(
      this, [this, path] { OpenAndPlay(path); }, Qt::QueuedConnection);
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
