/*
 * Handles the mouse on the About window's picture: two shapes are hidden while a button is held
 * down, and a double-click with Alt turns the notebook's page.
 */
#include "about.h"

#include <QGuiApplication>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent) : TForm(parent) {
  setupUi(this);
  finishCreation();
}

void TAboutBox::AboutImageMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  Shape1->setVisible(false);
  Shape2->setVisible(false);
}

void TAboutBox::AboutImageMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  Shape1->setVisible(true);
  Shape2->setVisible(true);
}

void TAboutBox::AboutImageDblClick(QObject*) {
  // The Alt key as it is at this moment, not as the click reported it.
  if (!(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)) return;
  // Pages cycle 0, 1, 2 and back to 0; any other index stays put, so an added page needs its own
  // case.
  switch (AboutNotebook->PageIndex()) {
    case 0: AboutNotebook->setPageIndex(1); break;
    case 1: AboutNotebook->setPageIndex(2); break;
    case 2: AboutNotebook->setPageIndex(0); break;
    default: break;
  }
}

void TAboutBox::OKButtonClick() { close(); }
