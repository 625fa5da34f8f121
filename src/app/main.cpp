// The program: the application object, its title, the windows in their
// order of creation, and the event loop.

#include "QEPlay.h"
#include "about.h"
#include "backends/backend_loader.h"
#include "components/application.h"

int main(int argc, char** argv) {
  // The audio libraries come from the back-end module, loaded in the
  // background once the window is up, so neither the window nor the first
  // Open waits for them.
  TApplication app(argc, argv, qep::moduleBackends());
  app.setTitle(QStringLiteral("RAVadave"));
  fRAVadave = app.CreateForm<TfRAVadave>();
  AboutBox = app.CreateForm<TAboutBox>();
  app.AfterFirstPaint([] {
    qep::preloadBackends();
    fRAVadave->PublishOnSessionBus();
  });
  return app.Run();
}
