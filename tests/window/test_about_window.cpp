// The About window: its description, the picture's shadow, the hidden
// pages, and how it shows and hides beside the main window.

#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "QEPlay.h"
#include "about.h"
#include "window_test_main.h"

namespace {

// Holds Alt down as the window system reports it, for what happens inside.
class AltHeld {
 public:
  // The widget's top-level window must have been shown already, because windowHandle() is null
  // until a native window exists. The key goes to that QWindow and not to the widget, so it takes
  // the same route as a real key press.
  explicit AltHeld(QWidget* w) : window_(w->window()->windowHandle()) {
    QTest::keyPress(window_, Qt::Key_Alt, Qt::AltModifier);
  }
  ~AltHeld() { QTest::keyRelease(window_, Qt::Key_Alt); }

 private:
  // Not owned: the window has to outlive this object, since the destructor sends the Alt release
  // to it.
  QWindow* window_;
};

// A double-click as the window system delivers it: press, release, the
// second press as a double-click, and its release.
void doubleClick(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
  // mouseDClick leaves the button down after the second press, so the release has to follow
  // separately. altDoubleClickStepsThroughThePages uses that gap to look at the shadow between the
  // two.
  QTest::mouseDClick(widget, button, modifiers, QPoint(40, 40));
  QTest::mouseRelease(widget, button, modifiers, QPoint(40, 40));
}

}  // namespace

// A fresh About box is built for each test function and each data row, so a page, position or
// hidden shadow left by one cannot reach the next. The tests inspect it through about_, while the
// main window's button and menu entry open the same object through the global AboutBox that init
// sets.
class TestAboutWindow : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    about_ = std::make_unique<TAboutBox>();
    AboutBox = about_.get();
  }
  void cleanup() {
    // The global is cleared before the box is deleted, so it does not point at a destroyed window
    // in between.
    AboutBox = nullptr;
    about_.reset();
  }

  void windowProperties() {
    TAboutBox& a = *about_;
    QVERIFY(!a.isVisible());  // created hidden
    QCOMPARE(a.windowTitle(), QStringLiteral("About"));
    QCOMPARE(a.Client()->size(), QSize(298, 218));
    // Equal minimum and maximum sizes are what keep the user from resizing the window, whatever
    // frame the window manager draws.
    QCOMPARE(a.minimumSize(), a.maximumSize());
    const Qt::WindowFlags flags = a.windowFlags();
    for (Qt::WindowType none : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint})
      QVERIFY(!(flags & none));
    QVERIFY(flags & Qt::WindowTitleHint);
    // pixelSize() gives -1 for a font set in points, so this also checks that the size was set in
    // pixels.
    QCOMPARE(a.font().pixelSize(), 13);
    QCOMPARE(a.AboutNotebook->PageIndex(), 0);
    QCOMPARE(a.OKButton->text(), QStringLiteral("OK"));
    QVERIFY(a.OKButton->isDefault());
    QVERIFY(!a.OKButton->icon().isNull());
    QCOMPARE(a.AboutImage->pixmap().size(), QSize(80, 80));
    QCOMPARE(a.AboutImage->pixmap().depth(), 32);
    QVERIFY(a.AboutImage->Stretch());
  }

  // One row per label. The font column packs three values into one string that controls() splits
  // again: "Arial,13,1" means family Arial, 13 pixels high, bold. Rectangles are relative to the
  // parent named in the row, so moving a label to another parent changes both columns.
  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("font");  // family, pixel height, bold
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("align");
    QTest::addColumn<QString>("text");  // empty: ours to choose
    auto row = [](const char* name, const char* parent, QRect r, const char* font, QColor color, int align,
                  const char* text = "") {
      // The texts are decoded as UTF-8 because the version line ends in "ß", which takes two bytes
      // there but must compare as one character.
      QTest::newRow(name) << name << parent << r << font << color << align << QString::fromUtf8(text);
    };
    // The first six colours are fixed values, but the one called text is read from the
    // application's palette, so Label2 is expected to follow the desktop's colours.
    const QColor black(0, 0, 0), navy(0, 0, 128), green(0, 128, 0), purple(128, 0, 128), red(255, 0, 0),
        teal(0, 128, 128), text = QApplication::palette().color(QPalette::WindowText);
    const int center = Qt::AlignHCenter, left = Qt::AlignLeft;
    row("Copyright", "AboutPanel", {54, 95, 184, 13}, "Tahoma,11,0", black, center);
    row("Comments", "AboutPanel", {16, 120, 241, 17}, "Times New Roman,11,0", navy, center);
    row("Label2", "AboutPanel", {60, 136, 134, 15}, "Comic Sans MS,11,0", text, center);
    row("Label1", "Default", {32, 6, 107, 31}, "Times New Roman,27,1", green, center, "QEP '98");
    row("ProgramNameTwo", "Default", {40, 35, 97, 16}, "Arial,13,1", black, center, "for Windows 95");
    row("VersionLabel", "Default", {50, 56, 86, 16}, "Arial,13,0", purple, center, "Version 0.0.1ß");
    row("Label8", "Credits", {51, 2, 66, 14}, "Arial,11,0", red, center, "Dedicated to :");
    row("Label3", "Credits", {16, 24, 129, 55}, "Small Fonts,9,0", green, left);
    row("Label4", "Developers", {26, 8, 120, 33}, "Small Fonts,9,0", purple, center,
        "Program Interface, Graphics, Documentation, Code, Bugs annihilator, Music :");
    row("Label5", "Developers", {14, 56, 144, 11}, "Small Fonts,9,0", teal, left);
  }
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(QString, font);
    QFETCH(QColor, color);
    QFETCH(int, align);
    QFETCH(QString, text);
    auto* label = about_->findChild<TLabel*>(name);
    QVERIFY(label != nullptr);
    QCOMPARE(label->parentWidget()->objectName(), parent);
    QCOMPARE(label->geometry(), rect);
    const QStringList f = font.split(QLatin1Char(','));
    // family() returns the family that was asked for, not the one the system substituted, so this
    // passes on a machine without these fonts installed. The fit of the text with the font really
    // used is checked in the next test.
    QCOMPARE(label->font().family(), f.at(0));
    QCOMPARE(label->font().pixelSize(), f.at(1).toInt());
    QCOMPARE(label->font().bold(), f.at(2) == QLatin1String("1"));
    QCOMPARE(label->palette().color(QPalette::WindowText), color);
    // The mask drops the vertical part of the alignment, which the rows do not state.
    QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), align);
    // A row with an empty text skips this comparison, and the label then only has to show
    // something.
    if (!text.isEmpty()) QCOMPARE(label->text(), text);
    QVERIFY(!label->text().isEmpty());
  }

  void theMakersLinesFitTheirLabelsByTheirFontMetrics_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"Copyright", "Comments", "Label2", "Label3", "Label5"}) QTest::newRow(name) << name;
  }
  void theMakersLinesFitTheirLabelsByTheirFontMetrics() {
    // Ours to choose, so each fits with the font it actually gets: the
    // text's box from the label's own font metrics, wrapped where the
    // label wraps, lies within the label, on all three pages.
    QFETCH(QString, name);
    const auto* label = about_->findChild<TLabel*>(name);
    QVERIFY(label != nullptr);
    const QFontMetrics metrics(label->font());
    const QRect box = label->wordWrap()
                          ? metrics.boundingRect(label->rect(), Qt::TextWordWrap | label->alignment(), label->text())
                          : metrics.boundingRect(label->text());
    QVERIFY2(box.width() <= label->width() && box.height() <= label->height(),
             qPrintable(QStringLiteral("%1 x %2 in %3 x %4")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(label->width())
                            .arg(label->height())));
  }

  void frameAndShadow() {
    TAboutBox& a = *about_;
    QCOMPARE(a.OKButton->geometry(), QRect(120, 184, 65, 27));
    QCOMPARE(a.AboutPanel->geometry(), QRect(8, 8, 281, 161));
    QCOMPARE(a.AboutPanel->BevelOuter(), QStringLiteral("bvLowered"));
    // The two shapes form a shadow by lying where the picture would be if moved 4 pixels right and
    // down. The picture ends at x = 16 + 80 = 96 and y = 8 + 80 = 88, so Shape1 is a 4-pixel strip
    // starting at (96, 12) and Shape2 one starting at (20, 88). If the picture moves or changes
    // size, both strips have to change with it.
    QCOMPARE(a.AboutImage->geometry(), QRect(16, 8, 80, 80));
    QCOMPARE(a.Shape1->geometry(), QRect(96, 12, 4, 80));
    QCOMPARE(a.Shape2->geometry(), QRect(20, 88, 80, 4));
    for (TShape* s : {a.Shape1, a.Shape2}) {
      QCOMPARE(s->BrushColor(), QStringLiteral("clGray"));
      QCOMPARE(s->PenStyle(), QStringLiteral("psClear"));
    }
    QCOMPARE(a.AboutNotebook->geometry(), QRect(106, 4, 169, 89));
    QCOMPARE(a.AboutNotebook->count(), 3);
    QCOMPARE(a.AboutNotebook->widget(0)->objectName(), QStringLiteral("Default"));
    QCOMPARE(a.AboutNotebook->widget(1)->objectName(), QStringLiteral("Credits"));
    QCOMPARE(a.AboutNotebook->widget(2)->objectName(), QStringLiteral("Developers"));
    QCOMPARE(a.VersionLabel->autoFillBackground(), true);
  }

  // The left button counts as captured by the picture, so its release restores the shadow wherever
  // it happens. The right and middle buttons restore it only when released over the picture. The
  // button travels as an int and is cast back in the test.
  void pressingThePictureHidesTheShadowUntilRelease_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releaseOutside");
    QTest::addColumn<bool>("shadowAfterRelease");
    QTest::newRow("left, inside") << int(Qt::LeftButton) << false << true;
    QTest::newRow("left, outside: captured") << int(Qt::LeftButton) << true << true;
    QTest::newRow("right, inside") << int(Qt::RightButton) << false << true;
    QTest::newRow("right, outside") << int(Qt::RightButton) << true << false;
    QTest::newRow("middle, inside") << int(Qt::MiddleButton) << false << true;
    QTest::newRow("middle, outside") << int(Qt::MiddleButton) << true << false;
  }
  void pressingThePictureHidesTheShadowUntilRelease() {
    QFETCH(int, button);
    QFETCH(bool, releaseOutside);
    QFETCH(bool, shadowAfterRelease);
    about_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    TImage* image = about_->AboutImage;
    const auto b = static_cast<Qt::MouseButton>(button);
    QTest::mousePress(image, b, {}, QPoint(40, 40));
    QVERIFY(!about_->Shape1->isVisible() && !about_->Shape2->isVisible());
    // Sent straight to the picture even when the point is outside it: (200, 150) lies beyond its
    // 80 x 80 pixels, so the picture itself has to judge the position.
    QTest::mouseRelease(image, b, {}, releaseOutside ? QPoint(200, 150) : QPoint(40, 40));
    QCOMPARE(about_->Shape1->isVisible(), shadowAfterRelease);
    QCOMPARE(about_->Shape2->isVisible(), shadowAfterRelease);
    // The next release over the picture always brings it back.
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(about_->Shape1->isVisible() && about_->Shape2->isVisible());
  }

  void aReleaseOverThePictureBringsTheShadowBackWhereverItsPressBegan_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("pressedOn");  // "main" for the main window
    QTest::addColumn<bool>("overThePicture");
    QTest::addColumn<bool>("shadowAfterRelease");
    QTest::newRow("right, from the OK button") << int(Qt::RightButton) << "OKButton" << true << true;
    QTest::newRow("middle, from the panel") << int(Qt::MiddleButton) << "AboutPanel" << true << true;
    QTest::newRow("left, from the panel") << int(Qt::LeftButton) << "AboutPanel" << true << true;
    QTest::newRow("right, from the main window") << int(Qt::RightButton) << "main" << true << true;
    QTest::newRow("left, from the main window") << int(Qt::LeftButton) << "main" << true << true;
    QTest::newRow("right, released beside it") << int(Qt::RightButton) << "AboutPanel" << false << false;
  }
  // Unlike the test above, the press and release are sent to a QWindow, so Qt decides which widget
  // receives them. The shadow has to come back even when the press began on another widget or in
  // another window.
  void aReleaseOverThePictureBringsTheShadowBackWhereverItsPressBegan() {
    QFETCH(int, button);
    QFETCH(QString, pressedOn);
    QFETCH(bool, overThePicture);
    QFETCH(bool, shadowAfterRelease);
    TfRAVadave main;
    main.move(0, 0);  // clear of the About window
    main.show();
    about_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    TImage* image = about_->AboutImage;
    // Hides the shadow and leaves it hidden, by the rule that a right button released outside does
    // not restore it. Without this the checks at the end would pass with nothing having happened.
    QTest::mousePress(image, Qt::RightButton, {}, QPoint(40, 40));
    QTest::mouseRelease(image, Qt::RightButton, {}, QPoint(200, 150));
    QVERIFY(!about_->Shape1->isVisible());

    // As the window system delivers them: the release goes to the window
    // where the press began.
    QWidget* from = pressedOn == QLatin1String("main") ? static_cast<QWidget*>(main.Panel5)
                                                       : about_->findChild<QWidget*>(pressedOn);
    QVERIFY(from != nullptr);
    QWindow* window = from->window()->windowHandle();
    // Both targets are worked out in screen coordinates, as the release may be sent to a different
    // window from the one it lies over. Mapped into the main window, the point can fall outside
    // that window's area, just as with a real drag.
    const QPoint to =
        overThePicture ? image->mapToGlobal(QPoint(40, 40)) : about_->AboutPanel->mapToGlobal(QPoint(270, 150));
    const auto b = static_cast<Qt::MouseButton>(button);
    QTest::mousePress(window, b, {}, window->mapFromGlobal(from->mapToGlobal(from->rect().center())));
    QTest::mouseRelease(window, b, {}, window->mapFromGlobal(to));
    QCOMPARE(about_->Shape1->isVisible(), shadowAfterRelease);
    QCOMPARE(about_->Shape2->isVisible(), shadowAfterRelease);
  }

  void altDoubleClickStepsThroughThePages() {
    about_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    TImage* image = about_->AboutImage;
    QTest::mouseDClick(image, Qt::LeftButton, {}, QPoint(40, 40));
    QVERIFY(!about_->Shape1->isVisible());  // the second press hides the shadow too
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(about_->AboutNotebook->PageIndex(), 0);  // no Alt, no step
    QVERIFY(about_->Shape1->isVisible());
    {
      // Alt is both held as a key and named in the modifiers of each mouse event, so the two agree
      // as they do in real use. The enclosing block releases it before OK is clicked.
      AltHeld alt(image);
      doubleClick(image, Qt::RightButton, Qt::AltModifier);
      QCOMPARE(about_->AboutNotebook->PageIndex(), 0);  // right button: no step
      // With three pages the step after page 2 wraps to 0. The extra step ends on page 1, so the
      // check after hiding and showing can tell a kept page from one reset to 0.
      for (int expected : {1, 2, 0, 1}) {
        doubleClick(image, Qt::LeftButton, Qt::AltModifier);
        QCOMPARE(about_->AboutNotebook->PageIndex(), expected);
      }
    }
    // The page stays chosen across hide and show.
    about_->OKButton->click();
    QVERIFY(!about_->isVisible());
    about_->Show();
    QCOMPARE(about_->AboutNotebook->PageIndex(), 1);
    QCOMPARE(about_->AboutNotebook->currentWidget()->objectName(), QStringLiteral("Credits"));
  }

  void showsCentredFirstThenWhereItWasLeft() {
    TfRAVadave main;
    main.show();
    QTest::mouseClick(main.sbAbout, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    // Centred as the user sees it, with its frame.
    const QRect screen = about_->screen()->geometry();
    const QRect frame = about_->frameGeometry();
    // Makes sure the window manager has added a frame. Without one, centring by the frame and
    // centring by the client area would give the same result.
    QVERIFY(frame.size() != about_->size());
    // Half of the space left over goes on each side: a frame 300 pixels wide on a 1280-pixel
    // screen starts at (1280 - 300) / 2 = 490. A frame larger than the screen starts at 0 instead
    // of a negative position. The screen's own origin is not added, so this expects a screen that
    // starts at (0, 0).
    QCOMPARE(frame.left(), std::max(0, (screen.width() - frame.width()) / 2));
    QCOMPARE(frame.top(), std::max(0, (screen.height() - frame.height()) / 2));

    about_->move(20, 30);  // as if dragged by its title bar
    // Later positions are compared with what Qt reports after the move, not with the literal (20,
    // 30).
    const QPoint dragged = about_->pos();
    // The key is sent to the window and not to the button, so it works through OK being the
    // default button.
    QTest::keyClick(about_.get(), Qt::Key_Return);  // Enter presses OK
    QVERIFY(!about_->isVisible());
    main.mhAbout->trigger();
    QVERIFY(about_->isVisible());
    QCOMPARE(about_->pos(), dragged);
    // About again while open only brings it to the front.
    QTest::mouseClick(main.sbAbout, Qt::LeftButton);
    QVERIFY(about_->isVisible());
    QCOMPARE(about_->pos(), dragged);
    QVERIFY(main.isVisible());
  }

  void centredOnTheScreenThatHoldsTheMainWindow() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) QSKIP("needs a desktop of two screens");
    const QRect second = screens.at(1)->geometry();
    TfRAVadave main;
    main.move(second.topLeft() + QPoint(191, 132));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Confirms the precondition that the main window really landed on the second screen, without
    // which the centring below would prove nothing.
    QCOMPARE(main.screen(), screens.at(1));
    main.sbAboutClick();
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    const QRect frame = about_->frameGeometry();
    // The second screen's origin is subtracted first. If it starts at x = 1280, is 1280 wide and
    // the frame is 300 wide, the frame belongs at 1280 + 490 = 1770.
    QCOMPARE(frame.left() - second.left(), (second.width() - frame.width()) / 2);
    QCOMPARE(frame.top() - second.top(), (second.height() - frame.height()) / 2);
  }

  void aMinimisedAboutWindowComesBackWhereItWas_data() {
    QTest::addColumn<bool>("fromTheMenu");
    QTest::newRow("About button") << false;
    QTest::newRow("Help > About") << true;
  }
  void aMinimisedAboutWindowComesBackWhereItWas() {
    QFETCH(bool, fromTheMenu);
    TfRAVadave main;
    main.show();
    about_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    about_->move(40, 50);
    const QPoint at = about_->pos();
    about_->showMinimized();
    // Minimising and activating are carried out by the window manager some time after the call, so
    // these states are polled rather than checked once.
    QTRY_VERIFY(about_->isMinimized());
    main.activateWindow();
    // The main window has to be active first, so that the About window being active at the end
    // shows that the command brought it forward.
    QTRY_VERIFY(main.isActiveWindow());
    if (fromTheMenu) {
      main.mhAbout->trigger();
    } else {
      QTest::mouseClick(main.sbAbout, Qt::LeftButton);
    }
    QTRY_VERIFY(!about_->isMinimized());
    QVERIFY(about_->isVisible());
    QTRY_VERIFY(about_->isActiveWindow());
    QCOMPARE(about_->pos(), at);
  }

  // A plain QDialog closes on Escape, but this window must stay open whether the key reaches the
  // window or its focused button. The keypad's Enter then closes it through OK, which shows that
  // keys do arrive.
  void escapeDoesNotCloseIt() {
    about_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(about_.get()));
    QTest::keyClick(about_.get(), Qt::Key_Escape);
    QVERIFY(about_->isVisible());
    about_->OKButton->setFocus();
    QTest::keyClick(about_->OKButton, Qt::Key_Escape);
    QVERIFY(about_->isVisible());
    QTest::keyClick(about_->OKButton, Qt::Key_Enter);
    QVERIFY(!about_->isVisible());
  }

  void closingTheAboutWindowNeverEndsTheProgram() {
    // The program's first window is its main window; the About window is
    // only ever hidden, and the loop goes on.
    auto* main = Application()->CreateForm<TfRAVadave>();
    auto* about = Application()->CreateForm<TAboutBox>();
    main->show();
    about->Show();
    QTimer::singleShot(0, about, [about] { about->OKButton->click(); });
    // Exit code 7 tells the two outcomes apart: if hiding the About window ended the program,
    // exec() would already have returned with another code before this timer came due after 300
    // ms.
    QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 7);
    QVERIFY(main->isVisible());
    QVERIFY(!about->isVisible());
    // Closing the main window ends it, while the About window is open.
    about->Show();
    QTimer::singleShot(0, main, [main] { main->sbExit->click(); });
    // A time limit: 99 comes back only when closing the main window has not ended the loop within
    // three seconds, so a failure shows as a wrong code and not as a test that hangs.
    QTimer::singleShot(3000, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
  }

 private:
  std::unique_ptr<TAboutBox> about_;
};

QEP_WINDOW_TEST_MAIN(TestAboutWindow)
#include "test_about_window.moc"
