#pragma once

// The About window: name, platform and version beside a framed picture,
// with two pages more behind Alt+double-click on the picture.

#include "components/form.h"
#include "ui_about.h"

class TAboutBox : public TForm, public Ui::TAboutBox {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

 public slots:
  void AboutImageMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void AboutImageMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void AboutImageDblClick(QObject* sender);
  void OKButtonClick();
};

extern TAboutBox* AboutBox;
