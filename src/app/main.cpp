// The program: the application object, its title, one player per desktop,
// the windows in their order of creation, the event loop, and the file it
// was started with, if any.

#include <QDBusConnection>
#include <QTextStream>
#include <memory>
#include <optional>

#include "QEPlay.h"
#include "about.h"
#include "backends/backend_loader.h"
#include "components/application.h"
#include "desktop/mpris_service.h"
#include "desktop/player_instance.h"

int main(int argc, char** argv) {
  // The audio libraries come from the back-end module, loaded in the
  // background once the window is up, so neither the window nor the first
  // Open waits for them.
  TApplication app(argc, argv, qep::moduleBackends());
  app.setTitle(QStringLiteral("RAVadave"));
  // The window, the sound menu and software centres name the same entry.
  QGuiApplication::setDesktopFileName(MprisService::kDesktopEntry);
  const QStringList files = app.Files();

  // A player already running on this desktop takes the files, or comes to
  // the front, and this launch ends; one that refuses says why. Should it
  // not answer at all, this launch plays on its own.
  PlayerInstance* instance = nullptr;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (PlayerInstance::claim(bus, &app, &instance) == PlayerInstance::Claim::Taken) {
    QString problem;
    switch (PlayerInstance::handOver(bus, files, &problem)) {
      case PlayerInstance::HandOver::Taken: return 0;
      case PlayerInstance::HandOver::Refused:
        QTextStream(stderr) << "qep98: the running player refused: " << problem << "\n";
        return 1;
      case PlayerInstance::HandOver::NoAnswer:
        QTextStream(stderr) << "qep98: the running player did not answer (" << problem << "); starting another\n";
        break;
    }
  }

  fRAVadave = app.CreateForm<TfRAVadave>();
  AboutBox = app.CreateForm<TAboutBox>();
  // The first file given is played once the window is up, unless a later
  // launch has handed the player another one by then.
  auto pending = std::make_shared<std::optional<QString>>();
  if (!files.isEmpty()) *pending = files.first();
  if (instance != nullptr) {
    instance->onActivate = [] { fRAVadave->Show(); };
    instance->onOpen = [pending](const QString& path) {
      pending->reset();
      fRAVadave->OpenAndPlay(path);
    };
  }
  app.AfterFirstPaint([pending] {
    qep::preloadBackends();
    fRAVadave->PublishOnSessionBus();
    if (*pending) fRAVadave->OpenAndPlay(**pending);
  });
  return app.Run();
}
