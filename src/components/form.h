#pragma once

// A window built from its description: the generated setupUi() creates the
// components; finishCreation() then applies the window's own properties
// (client size, position, border icons, colour, font), turns actions marked
// as separators into separators, and raises OnCreate.

#include <QMainWindow>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>

namespace vcl {

// Where a window centred on a screen puts its frame's top-left corner:
// (screen - window with its frame) div 2 on each axis, never left of or
// above the screen.
QPoint centredFrame(const QRect& screen, const QSize& frame);

// The frame the window manager draws around a top-level widget, as far as it
// is known: its own once it is shown, else that of `like`, a shown window of
// ours; none off screen.
QMargins frameMargins(const QWidget* window, const QWidget* like);

// Where a window's frame goes on a screen's available area: no larger than
// the area, but never smaller than `minimum` (what its controls need), and
// moved inside it. What still does not fit keeps its top-left corner in.
QRect fittedFrame(const QRect& available, const QRect& frame, const QSize& minimum);

// Shrinks and moves a top-level window so that it fits, frame and all, on
// the available area of the screen that holds `like` (else its own). The
// frame is the one the window manager says it puts around the window, else
// that of `like`.
void fitOnScreen(QWidget* window, const QWidget* like);

}  // namespace vcl

class TForm : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(int Left READ Left WRITE setLeft)
  Q_PROPERTY(int Top READ Top WRITE setTop)
  Q_PROPERTY(int ClientWidth READ ClientWidth WRITE setClientWidth)
  Q_PROPERTY(int ClientHeight READ ClientHeight WRITE setClientHeight)
  Q_PROPERTY(QString BorderIcons READ BorderIcons WRITE setBorderIcons)
  Q_PROPERTY(QString Position READ Position WRITE setPosition)
  Q_PROPERTY(QString Color READ Color WRITE setColor)
  Q_PROPERTY(QString Font READ FontSpec WRITE setFontSpec)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE setShowHint)
  Q_PROPERTY(QString Icon READ Icon WRITE setIcon)

 public:
  explicit TForm(QWidget* parent = nullptr);

  int Left() const { return left_; }
  void setLeft(int left) { left_ = left; }
  int Top() const { return top_; }
  void setTop(int top) { top_ = top; }
  int ClientWidth() const { return clientWidth_; }
  void setClientWidth(int width) { clientWidth_ = width; }
  int ClientHeight() const { return clientHeight_; }
  void setClientHeight(int height) { clientHeight_ = height; }
  QString BorderIcons() const { return borderIcons_; }
  void setBorderIcons(const QString& icons) { borderIcons_ = icons; }
  QString Position() const { return position_; }
  void setPosition(const QString& position) { position_ = position; }
  QString Color() const { return color_; }
  void setColor(const QString& color) { color_ = color; }
  QString FontSpec() const { return font_; }
  void setFontSpec(const QString& spec);
  bool ShowHint() const { return showHint_; }
  void setShowHint(bool show) { showHint_ = show; }
  // The window's icon, from a picture file.
  QString Icon() const { return icon_; }
  void setIcon(const QString& path);

  // The client area: everything below the menu bar.
  QWidget* Client() const { return centralWidget(); }

  // Only the application's main window has a task-bar entry; the others
  // belong to it.
  bool OnTaskBar() const;

  // Shows the window, restored if it was minimised, and brings it to the
  // front; a window centred on the screen is centred the first time it
  // shows.
  void Show();

 signals:
  void OnCreate();

 protected:
  void finishCreation();
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void applyBorderIcons();
  void centreOnScreen();

  int left_ = 0;
  int top_ = 0;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  QString borderIcons_ = QStringLiteral("biSystemMenu,biMinimize,biMaximize");
  QString position_ = QStringLiteral("poDesigned");
  QString color_ = QStringLiteral("clBtnFace");
  QString font_;
  QString icon_;
  bool showHint_ = false;
  bool shownOnce_ = false;
};
