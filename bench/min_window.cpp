// The least a Qt 6 Widgets program does before its window shows: one
// application object and one top-level widget. The start-up benchmark times
// it next to the player, as the floor for a Qt window on this machine.
//
//   min_window               an empty QWidget (the floor)
//   min_window --menu-text   a main window with a menu bar and a line of
//                            text, which needs the fonts a real window needs
//
// Built twice: min_window_linked is the same program linked against the
// engine's audio libraries, to show what loading them costs at start-up.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool menuText = argc > 1 && std::strcmp(argv[1], "--menu-text") == 0;
  QWidget plain;
  QMainWindow main;
  QWidget* window = &plain;
  if (menuText) {
    main.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Open..."));
    main.setCentralWidget(new QLabel(QStringLiteral("Length : 0")));
    window = &main;
  }
  window->setWindowTitle(QStringLiteral("min_window"));
  window->resize(320, 200);
  window->show();
  return app.exec();
}
