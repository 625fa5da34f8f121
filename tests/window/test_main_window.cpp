// The main window as its description lays it out, and its commands.

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "IFMIDI.h"
#include "QEPlay.h"
#include "fixtures.h"
#include "main_window.h"
#include "midi_bytes.h"
#include "modal.h"
#include "window_test_main.h"

namespace {

// libsndfile describes a file's format as a container type and a sample type joined by OR, so this
// one value asks for a WAV holding 16-bit samples. The tests pair it with a rate of 8000, so a
// frame count of 8000 * 3 gives three seconds.
constexpr int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Answers the next file dialog with a path, or cancels it when empty.
void answerFileDialog(const QString& path) {
  // The path is captured by value because the handler runs later, when the dialog is up and this
  // function has long returned. Callers arm it before the click or key that opens the dialog,
  // since that call does not return until the dialog has closed.
  whenModal<QFileDialog>([path](QFileDialog* dialog) {
    if (path.isEmpty()) {
      dialog->reject();
    } else {
      // fileNameEdit is the object name Qt gives the name field of its own file dialog. A native
      // platform dialog has no such child, and the lookup would yield null.
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
      // QFileDialog declares accept() protected, while QDialog has it public. The call through the
      // base class still reaches the QFileDialog override, so the name is checked as if Open had
      // been pressed.
      static_cast<QDialog*>(dialog)->accept();
    }
  });
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // The counter only watches the widget and does not own it. Paint events sent to child widgets
  // are not counted, because an event filter sees only what is delivered to the object it is
  // installed on.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    // Returning false passes the event on, so the widget still paints. The filter runs before the
    // widget's own handler, so a paint is counted by the time that handler starts.
    return false;
  }
  int count = 0;
};

}  // namespace

// A key pressed and released where the keyboard's input goes: an open
// menu, else the control with the focus.
void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  // QTest::keyClick delivers to the widget it is given and does no routing of its own, so the
  // order of these lookups stands in for the real routing. A popup comes first because it takes
  // the keyboard while the focus widget stays unchanged behind it.
  QWidget* target = QApplication::activePopupWidget();
  if (target == nullptr) target = QApplication::focusWidget();
  if (target == nullptr) target = window;
  QTest::keyClick(target, key, modifiers);
}

// Whether a menu bar draws a title in the highlight colour, as chosen.
bool drawnChosen(QMenuBar* bar, QAction* title) {
  // Only the rectangle of this one title is grabbed, so a neighbouring title that is highlighted
  // cannot count.
  const QImage image = bar->grab(bar->actionGeometry(title)).toImage();
  const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == highlight ? 1 : 0;
  // More than a quarter of the pixels must have the exact highlight colour. For a title of 40 by
  // 20 pixels that means at least 201 of 800. The title's text covers part of the background, so
  // asking for all of them would fail, and a few stray pixels are not enough.
  return count > image.width() * image.height() / 4;
}

// Alt pressed and released alone.
void loneAlt(QWidget* window) { typeKey(window, Qt::Key_Alt, Qt::AltModifier); }

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists, with
// init() before and cleanup() after each run, so every row starts with a fresh window. Tests that
// open a dialog or message box arm its answer first, then give the command, which blocks until the
// box has gone, and only then check the window, its player and its length panel. Two tests near
// the end run a whole event loop on a form obtained from Application() instead of window_.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_ = showMainWindow();
    // A failed check in init() makes Qt Test skip the test itself, so no test body goes on to use
    // a null window_.
    QVERIFY(window_);
  }
  void cleanup() { window_.reset(); }

  void windowProperties() {
    TfRAVadave& w = *window_;
    QCOMPARE(w.windowTitle(), QStringLiteral("QEP '98 Version 1.0 ß"));
    QCOMPARE(w.Client()->size(), QSize(370, 140));
    QCOMPARE(w.Client()->palette().color(QPalette::Window), QColor(0, 0, 0));
    QCOMPARE(w.minimumSize(), w.maximumSize());  // fixed size
    // The window can be minimised but not maximised, which goes with the fixed size checked above.
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w.windowFlags() & Qt::WindowSystemMenuHint);
    QCOMPARE(w.font().pixelSize(), 11);
    QCOMPARE(w.font().family(), QStringLiteral("MS Sans Serif"));
    // QImage's equality takes the pixel format into account, so both pictures are brought to
    // ARGB32 before they are compared.
    QCOMPARE(w.windowIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
             QImage(QStringLiteral(":/pictures/app_icon.xpm")).convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("RAVadave"));
    QVERIFY(QGuiApplication::applicationDisplayName() == QStringLiteral("RAVadave"));
  }

  void controlsStandWhereTheDescriptionPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");  // caption or hint
    // The name serves as both the row's tag and the object name looked up later. Rectangles are
    // relative to the parent: Panel3 stands at 8,6 in the central widget, so sbOpenFile at 0,1
    // inside it is at 8,7 there.
    auto row = [](const char* name, const char* kind, const char* parent, QRect r, const char* text = "") {
      QTest::newRow(name) << name << kind << parent << r << QString::fromUtf8(text);
    };
    row("Panel1", "TPanel", "centralwidget", {0, 0, 369, 137});
    row("MediaPlayer1", "TMediaPlayer", "Panel1", {192, 64, 169, 25});
    row("TrackBar1", "TTrackBar", "Panel1", {188, 34, 177, 17});
    row("Panel5", "TPanel", "Panel1", {8, 35, 169, 97});
    row("Panel3", "TPanel", "centralwidget", {8, 6, 169, 25}, "Panel3");
    row("sbOpenFile", "TSpeedButton", "Panel3", {0, 1, 25, 23}, "Open a file");
    // The buttons are 25 pixels wide but placed every 24, so neighbours share one column:
    // sbOpenFile covers x 0 to 24 and this one starts at 24.
    row("sbCloseFile", "TSpeedButton", "Panel3", {24, 1, 25, 23}, "Close current file");
    row("sbChDir", "TSpeedButton", "Panel3", {48, 1, 25, 23}, "Change Directory");
    row("sbConvertTo", "TSpeedButton", "Panel3", {72, 1, 25, 23}, "Convert current file");
    row("sbAbout", "TSpeedButton", "Panel3", {144, 1, 25, 23}, "About");
    row("sbExit", "TSpeedButton", "Panel3", {120, 1, 25, 23}, "Quit Program");
    // The space at the end of the hint is part of the expected text, since the comparison is
    // exact.
    row("SpeedButton1", "TSpeedButton", "Panel3", {96, 1, 25, 23}, "Delete current file ");
    row("Panel2", "TPanel", "centralwidget", {192, 6, 169, 25});
  }
  void controlsStandWhereTheDescriptionPutsThem() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(QString, text);
    auto* widget = window_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    // className() gives the most derived class that has its own meta-object, so a plain QWidget
    // put in place of one of these controls would fail here even with the right name and position.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), rect);
    QVERIFY(widget->isVisible());
    // The text column is read as a caption for panels and as a hint for speed buttons. For the
    // media player and the track bar it is not looked at.
    if (auto* panel = qobject_cast<TPanel*>(widget)) QCOMPARE(panel->Caption(), text);
    if (auto* button = qobject_cast<TSpeedButton*>(widget)) {
      QCOMPARE(button->Hint(), text);
      QCOMPARE(button->NumGlyphs(), 2);
      QCOMPARE(button->currentGlyph().size(), QSize(16, 16));
      QVERIFY(button->text().isEmpty());
    }
  }

  void mediaControlSettings() {
    TMediaPlayer* mp = window_->MediaPlayer1;
    // Enabled, visible and active are three separate sets. btStep and btBack are enabled yet not
    // visible, and the active set, checked last, depends on the state of the device rather than on
    // these settings.
    QCOMPARE(mp->EnabledButtons().toString(),
             QStringLiteral("btPlay,btPause,btStop,btNext,btPrev,btStep,btBack,btEject"));
    QCOMPARE(mp->VisibleButtons().toString(), QStringLiteral("btPlay,btPause,btStop,btNext,btPrev,btEject"));
    QCOMPARE(mp->ColoredButtons(), TButtonSet::all());
    QVERIFY(mp->property("AutoEnable").toBool());
    QVERIFY(!mp->property("AutoOpen").toBool());
    QVERIFY(mp->property("AutoRewind").toBool());
    QCOMPARE(mp->property("Display").toString(), QStringLiteral("Panel2"));
    QCOMPARE(mp->ActiveButtons(), TButtonSet());  // nothing open
  }

  void trackBarSettings() {
    TTrackBar* t = window_->TrackBar1;
    QCOMPARE(t->orientation(), Qt::Horizontal);
    // The range, the start at 0 and the single step of 1 are what inertCommandsDoNothing relies on
    // when one press of the Right key must give 1.
    QCOMPARE(t->minimum(), 0);
    QCOMPARE(t->maximum(), 10);
    QCOMPARE(t->value(), 0);
    QCOMPARE(t->tickInterval(), 1);
    QCOMPARE(t->tickPosition(), QSlider::TicksBelow);
    QCOMPARE(t->singleStep(), 1);
    QCOMPARE(t->pageStep(), 2);
    QVERIFY(t->toolTip().isEmpty());
  }

  void lengthPanelIsBuiltInCode() {
    TMidiPanel* panel = window_->midiPanel();
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->parentWidget(), window_->Client());
    QCOMPARE(panel->geometry(), QRect(192, 94, 170, 39));
    // The panel works on the window's own player, so a file set on MediaPlayer1 is what the
    // panel's Open() opens. The later tests depend on this link.
    QCOMPARE(panel->MP, window_->MediaPlayer1);
    QCOMPARE(panel->LabLit->Caption(), QStringLiteral("Length :"));
    QCOMPARE(panel->LabLit->pos(), QPoint(5, 2));
    QCOMPARE(panel->LabVal->Caption(), QStringLiteral("0"));
    // QRect::right() is left + width - 1, so 149 means the label ends just before x = 150.
    // Checking the right edge rather than the left leaves the width of the text out of it.
    QCOMPARE(panel->LabVal->geometry().right(), 149);
    QCOMPARE(panel->Gauge->geometry(), QRect(5, 17, 160, 15));
    QCOMPARE(panel->Gauge->BackColor(), QColor(0, 0, 128));
    QCOMPARE(panel->Gauge->ForeColor(), QColor(0, 255, 0));
    QCOMPARE(panel->Gauge->Progress(), 0);
    QCOMPARE(panel->Timer->Interval(), 100);
    // The timer stands still until something plays. aHandedFileOpensAndPlays checks the other
    // half, that it runs during playback.
    QVERIFY(!panel->Timer->Enabled());
    QCOMPARE(panel->LabVal->font().pixelSize(), 11);
  }

  void focusStartsOnTheMediaControlsPlayButton() {
    // Focus arrives through the event loop after the window is shown and activated, so the check
    // is retried instead of made once.
    QTRY_COMPARE(QApplication::focusWidget(), window_->MediaPlayer1);
    // The player is a single focus widget that keeps track of its chosen button itself, so the
    // widget and the button are checked separately.
    QCOMPARE(window_->MediaPlayer1->FocusedButton(), btPlay);
    QCOMPARE(window_->MediaPlayer1->nextInFocusChain(), window_->TrackBar1);
  }

  void loneAltHandsTheKeyboardToTheMenuBarAndBack_data() {
    // Each row is one way of leaving the menu bar again, and all of them must end with the focus
    // back on the player and the File title no longer highlighted.
    QTest::addColumn<QString>("back");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("Alt again") << "Alt";
    QTest::newRow("Alt+F, Escape, Escape") << "menu";
    QTest::newRow("Alt+F, O and a file") << "open";
    QTest::newRow("Alt+F, O and cancel") << "cancel";
    QTest::newRow("Alt+F, O and a file that does not open") << "warning";
  }
  void loneAltHandsTheKeyboardToTheMenuBarAndBack() {
    QFETCH(QString, back);
    qep::test::TempDir dir;
    const QString wav = QString::fromStdString(qep::test::writeWav(dir.path("tone.wav"), kPcm16, 8000, 1, 8000 * 3));
    // Three bytes are too few for any WAV header, so opening this file must fail and bring up the
    // warning.
    qep::test::writeBytes(dir.path("broken.wav"), {'n', 'o', 't'});
    TfRAVadave& w = *window_;
    // Alt must not be pressed before the player has the focus, or there would be no known control
    // for the focus to return to.
    QTRY_COMPARE(QApplication::focusWidget(), w.MediaPlayer1);

    loneAlt(&w);
    QCOMPARE(QApplication::focusWidget(), w.mMenu);
    QCOMPARE(w.mMenu->activeAction(), w.mFile->menuAction());
    QVERIFY(drawnChosen(w.mMenu, w.mFile->menuAction()));

    // It stays null except in the warning row, where it receives the texts of the message box. The
    // check near the end uses that to tell whether a box was expected.
    std::shared_ptr<QStringList> box;
    if (back == QLatin1String("Escape")) {
      typeKey(&w, Qt::Key_Escape);
    } else if (back == QLatin1String("Alt")) {
      loneAlt(&w);
    } else if (back == QLatin1String("menu")) {
      typeKey(&w, Qt::Key_F, Qt::AltModifier);
      QVERIFY(QApplication::activePopupWidget() == w.mFile);
      typeKey(&w, Qt::Key_Escape);  // closes the menu, leaves its title chosen
      QVERIFY(drawnChosen(w.mMenu, w.mFile->menuAction()));
      typeKey(&w, Qt::Key_Escape);
    } else {
      // The answers are armed before any key is sent, because the O key opens the dialog and
      // typeKey does not return until it has closed. In the warning row both answers are needed up
      // front, since the message box follows the file dialog within that same key press.
      if (back == QLatin1String("open")) answerFileDialog(wav);
      if (back == QLatin1String("cancel")) answerFileDialog(QString());
      if (back == QLatin1String("warning")) {
        answerFileDialog(QString::fromStdString(dir.path("broken.wav")));
        box = expectMessageBox();
      }
      typeKey(&w, Qt::Key_F, Qt::AltModifier);
      QVERIFY(QApplication::activePopupWidget() == w.mFile);
      // The menu is open now, so typeKey sends the key to it and O picks Open by its mnemonic.
      typeKey(&w, Qt::Key_O);
    }
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    w.activateWindow();  // as the window manager does once a dialog has gone
    // The focus must come back to the player itself, not just leave the menu bar.
    QTRY_COMPARE(QApplication::focusWidget(), w.MediaPlayer1);
    QVERIFY(!drawnChosen(w.mMenu, w.mFile->menuAction()));
    // Entry 1 is the box's text, after the title at 0. value() gives an empty string if the list
    // is too short, so a missing box fails the comparison instead of running past the end.
    if (box) QCOMPARE(box->value(1), QStringLiteral("Could not open file"));
    if (back == QLatin1String("open")) {
      // Space presses the player's focused button, so this also shows that btPlay is still the
      // chosen one after the trip through the menu and the dialog.
      typeKey(&w, Qt::Key_Space);  // Play
      QCOMPARE(w.MediaPlayer1->Mode(), qep::Mode::Playing);
    }
  }

  void menuTree() {
    QStringList seen;
    // A lambda cannot name itself, so the recursion goes through a std::function captured by
    // reference. Each level adds two spaces: Fire1 lies two menus deep and is listed with four.
    std::function<void(QMenu*, int)> walk = [&](QMenu* menu, int depth) {
      for (QAction* a : menu->actions()) {
        const QString indent(depth * 2, QLatin1Char(' '));
        if (a->isSeparator()) {
          seen << indent + a->objectName() + QStringLiteral(" -");
        } else if (a->menu() != nullptr) {
          // For a submenu the name is taken from the QMenu and the text from the action that opens
          // it, because these are two objects.
          seen << indent + a->menu()->objectName() + QLatin1Char(' ') + a->text();
          walk(a->menu(), depth + 1);
        } else {
          // A failing check returns from this call of the lambda only. The walk continues in the
          // menus above, but the test is still recorded as failed.
          QVERIFY(a->isEnabled() && a->isVisible() && !a->isCheckable() && a->shortcut().isEmpty());
          seen << indent + a->objectName() + QLatin1Char(' ') + a->text();
        }
      }
    };
    for (QAction* top : window_->mMenu->actions()) {
      seen << top->menu()->objectName() + QLatin1Char(' ') + top->text();
      walk(top->menu(), 1);
    }
    // The lists are compared entry by entry, so the order of the commands and the place of each
    // separator count as much as the names. The & marks stay in the texts and so fix the mnemonics
    // too.
    const QStringList expected = {"mFile &File",
                                  "  mfOpen &Open",
                                  "  mfClose &Close",
                                  "  Saveas1 Save &as",
                                  "  N1 -",
                                  "  mfExit E&xit",
                                  "mOptions &Options",
                                  "  Player1 &Random",
                                  "  Sequential1 &Sequential",
                                  "  Repeat1 Re&peat",
                                  "  N2 -",
                                  "  Timeelapsed1 Time e&lapsed",
                                  "  Timeremaining1 Time remainin&g",
                                  "  N3 -",
                                  "  Visualisation1 &Visualisation",
                                  "    Oscilloscope1 &Oscilloscope",
                                  "    Fire1 &Fire",
                                  "    None1 &None",
                                  "mTools &Tools",
                                  "  mtConvert &Convert to",
                                  "  Useotherplayer1 &Other player",
                                  "    MediaPlayer2 &Media Player",
                                  "    Maplay1 Ma&play",
                                  "    WinAmp1 &WinAmp",
                                  "mHelp &Help",
                                  "  mhContents &Contents",
                                  "  N4 -",
                                  "  mhAbout &About"};
    QCOMPARE(seen, expected);
  }

  void inertCommandsDoNothing() {
    TfRAVadave& w = *window_;
    // The caption is noted before the first command, so that any command that opened a file or
    // altered the length shows up at the end.
    const QString before = w.midiPanel()->LabVal->Caption();
    for (TSpeedButton* b : {w.sbCloseFile, w.sbChDir, w.sbConvertTo, w.SpeedButton1}) {
      QTest::mouseClick(b, Qt::LeftButton);
      QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
    // These are the menu commands other than Open, Exit and About, which do act. Entries that only
    // open a submenu are left out.
    for (QAction* a :
         {w.mfClose, w.Saveas1, w.Player1, w.Sequential1, w.Repeat1, w.Timeelapsed1, w.Timeremaining1, w.Oscilloscope1,
          w.Fire1, w.None1, w.mtConvert, w.MediaPlayer2, w.Maplay1, w.WinAmp1, w.mhContents}) {
      a->trigger();
      QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
    // The key goes straight to the track bar, so it does not matter that the player has the focus.
    QTest::keyClick(w.TrackBar1, Qt::Key_Right);
    QCOMPARE(w.TrackBar1->value(), 1);  // it moves, and nothing follows
    QVERIFY(w.isVisible());
    QCOMPARE(w.midiPanel()->LabVal->Caption(), before);
    QVERIFY(!w.MediaPlayer1->IsOpen());
  }

  void cancellingTheDialogNeverReachesOpen() {
    // Both routes to the dialog are tried on the same window, so the second pass also shows that
    // the first one left nothing behind.
    for (bool fromMenu : {false, true}) {
      answerFileDialog(QString());
      if (fromMenu) {
        window_->mfOpen->trigger();
      } else {
        QTest::mouseClick(window_->sbOpenFile, Qt::LeftButton);
      }
      // The file name is still empty and the length still shows its starting 0, so the cancelled
      // dialog passed nothing on to the player or the panel.
      QCOMPARE(window_->MediaPlayer1->FileName(), QString());
      QCOMPARE(window_->midiPanel()->LabVal->Caption(), QStringLiteral("0"));
    }
  }

  void openShowsTheLengthOrWarns() {
    qep::test::TempDir dir;
    // 8000 * 61 + 3000 frames at 8000 a second last 61.375 seconds. The panel is to show 1:1, so
    // the fraction is dropped and the seconds are not padded to two digits.
    const QString good =
        QString::fromStdString(qep::test::writeWav(dir.path("song.wav"), kPcm16, 8000, 1, 8000 * 61 + 3000));
    const QString bad = QString::fromStdString(dir.path("broken.wav"));
    qep::test::writeBytes(dir.path("broken.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    // A MIDI file the reader refuses (format 3), with its reason.
    const QString refused = QString::fromStdString(dir.path("format3.mid"));
    // The header gives a length of 6, then three big-endian 16-bit numbers: format 3, one track
    // and 96 ticks to the quarter note. No track follows; the expected reason names the format.
    qep::test::writeBytes(dir.path("format3.mid"), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 3, 0, 1, 0, 96});

    for (bool fromMenu : {false, true}) {
      answerFileDialog(good);
      fromMenu ? window_->mfOpen->trigger() : QTest::mouseClick(window_->sbOpenFile, Qt::LeftButton);
      QCOMPARE(window_->MediaPlayer1->FileName(), good);
      QCOMPARE(window_->midiPanel()->LabVal->Caption(), QStringLiteral("1:1"));
      // With a file open and nothing playing, Pause and Stop are inactive, and so is Eject
      // although it is among the enabled buttons.
      QCOMPARE(window_->MediaPlayer1->ActiveButtons().toString(), QStringLiteral("btPlay,btNext,btPrev"));
      // FilterIndex counts from 1. It remains on the first filter although a WAV file was opened,
      // because typing a name does not change the filter.
      QCOMPARE(window_->OpenDialog1->FilterIndex(), 1);
      QCOMPARE(window_->OpenDialog1->FileName(), good);  // offered again next time
    }

    // A file that cannot be opened, as the dialog hands it on, while the
    // gauge shows some progress: the warning, and under it the reason.
    const std::pair<QString, QString> refusals[] = {
        {bad, QStringLiteral("it is not a WAV file")},
        {refused, QStringLiteral("unsupported MIDI file format 3")},
    };
    for (const auto& [file, reason] : refusals) {
      // The good file is opened again on each pass. Without that the second refusal would start
      // from a closed device, and the check that the old one gets closed would prove nothing.
      window_->MediaPlayer1->setFileName(good);
      window_->midiPanel()->Open();
      // Any value other than 0 would do. It makes a reset of the gauge visible, since after a
      // refusal the 37 must still be there.
      window_->midiPanel()->Gauge->setProgress(37);
      window_->MediaPlayer1->setFileName(file);
      // The expectation comes before Open(), which does not return until the warning has been
      // dismissed.
      auto box = expectMessageBox();
      window_->midiPanel()->Open();
      QCOMPARE(*box, QStringList({"Warning", "Could not open file", QString::number(QMessageBox::Warning), "1",
                                  "Cannot open " + file + ": " + reason}));
      // Nothing else changed, but the old device was closed first.
      QCOMPARE(window_->midiPanel()->LabVal->Caption(), QStringLiteral("1:1"));
      QCOMPARE(window_->midiPanel()->Gauge->Progress(), 37);
      QVERIFY(!window_->midiPanel()->Timer->Enabled());
      QVERIFY(!window_->MediaPlayer1->IsOpen());
    }
  }

  // Opened again, the dialog shows the name and the filter chosen last.
  void theDialogOffersTheLastChoiceAgain() {
    qep::test::TempDir dir;
    const QString song = QString::fromStdString(qep::test::writeWav(dir.path("song.wav"), kPcm16, 8000, 1, 8000));
    whenModal<QFileDialog>([song](QFileDialog* dialog) {
      // The filter is chosen by its full text with the pattern, yet the second dialog reports the
      // bare name "WAV file", because patterns are hidden from view.
      dialog->selectNameFilter(QStringLiteral("WAV file (*.WAV)"));
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(song);
      static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(window_->sbOpenFile, Qt::LeftButton);
    QCOMPARE(window_->OpenDialog1->FilterIndex(), 2);

    QString name, folder, filter;
    // Capturing the locals by reference is fine here: the handler runs inside the click below,
    // which returns only after the dialog has closed.
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
      name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      folder = dialog->directory().absolutePath();
      filter = dialog->selectedNameFilter();
      dialog->reject();
    });
    QTest::mouseClick(window_->sbOpenFile, Qt::LeftButton);
    // The full path is split again: the name field shows only the last part, and the rest becomes
    // the dialog's folder.
    QCOMPARE(name, QStringLiteral("song.wav"));
    QCOMPARE(folder, QFileInfo(song).absolutePath());
    QCOMPARE(filter, QStringLiteral("WAV file"));
  }

  void messageBoxesStandCentredOnTheScreen_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("the panel's warning") << "Could not open file";
    QTest::newRow("the application's error box") << "No MCI device open.";
  }
  void messageBoxesStandCentredOnTheScreen() {
    QFETCH(QString, text);
    qep::test::TempDir dir;
    qep::test::writeBytes(dir.path("broken.wav"), {'n', 'o', 't'});
    window_->move(0, 0);  // centred over the window would be elsewhere
    QRect box;
    QRect screen;
    whenModal<QMessageBox>([&box, &screen](QMessageBox* shown) {
      // The geometry must be read while the box is shown. frameGeometry() includes the title bar
      // and borders, which count when judging whether the box is centred.
      box = shown->frameGeometry();
      screen = shown->screen()->geometry();
      shown->button(QMessageBox::Ok)->click();
    });
    showMessageBox(*window_, text, QString::fromStdString(dir.path("broken.wav")));
    // The rectangle starts out invalid, so this fails if no box ever appeared, before the centres
    // are compared.
    QVERIFY(box.isValid());
    // One pixel either way is allowed, because QRect::center() and the placing of the box both
    // round to whole pixels.
    QVERIFY2(
        std::abs(box.center().x() - screen.center().x()) <= 1 && std::abs(box.center().y() - screen.center().y()) <= 1,
        qPrintable(QStringLiteral("box at %1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
  }

  void dialogListsMidiFilesWhateverTheirCase() {
    qep::test::TempDir dir;
    // One byte is enough content, since the dialog filters by name and nothing here is opened.
    // Three of the five names must pass, in lower, upper and mixed case.
    for (const char* name : {"a.mid", "B.MID", "c.Rmi", "d.wav", "e.txt"}) qep::test::writeBytes(dir.path(name), {1});
    QStringList listed;
    whenModal<QFileDialog>([&listed](QFileDialog* dialog) {
      auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      // The file system model fills in the background.
      QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
      dialog->reject();
    });
    window_->OpenDialog1->setInitialDir(QString::fromStdString(dir.path("")));
    window_->OpenDialog1->Execute();
    // Sorting removes any dependence on the view's own order. The sort is case-sensitive and
    // capitals come first, which puts B.MID before a.mid.
    listed.sort();
    QCOMPARE(listed, QStringList({"B.MID", "a.mid", "c.Rmi"}));
  }

  void dialogShowsTheFiltersByName() {
    qep::test::TempDir dir;
    const QString wav = QString::fromStdString(qep::test::writeWav(dir.path("tone.wav"), kPcm16, 8000, 1, 8000));
    window_->OpenDialog1->setInitialDir(QString::fromStdString(dir.path("")));
    // Shown by name; the WAV filter chosen, and offered again next time.
    QStringList shown;
    // The first pass picks the WAV filter and confirms. The second asks for an entry the box does
    // not have, so it only records what the dialog shows and cancels.
    for (const QString& choose : {QStringLiteral("WAV file"), QString()}) {
      whenModal<QFileDialog>([&shown, choose, wav](QFileDialog* dialog) {
        auto* box = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        shown << box->currentText();
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        const int index = box->findText(choose);
        if (index < 0) {
          dialog->reject();
          return;
        }
        box->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
        // user and which the file dialog listens to. Without this line the box would show the new
        // entry while the dialog kept the old filter.
        emit box->activated(index);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(wav);
        static_cast<QDialog*>(dialog)->accept();
      });
      QTest::mouseClick(window_->sbOpenFile, Qt::LeftButton);
    }
    // Each pass adds the current entry and then the whole list. The fourth string is the current
    // filter of the second dialog, and it shows that the choice was kept.
    QCOMPARE(shown, QStringList({"MIDI Sequencer", "MIDI Sequencer", "WAV file",  //
                                 "WAV file", "MIDI Sequencer", "WAV file"}));
    QCOMPARE(window_->OpenDialog1->FilterIndex(), 2);
  }

  void typedNamesTheDialogConfirms_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("openEnabled");
    QTest::addColumn<QString>("opened");  // empty: refused
    QTest::addColumn<QString>("length");
    // The columns are what is typed, whether Open is enabled for it, which file is opened, and the
    // length shown. A refused name leaves the length at its starting 0.
    auto row = [](const char* name, const char* typed, bool enabled, const char* opened, const char* length) {
      QTest::newRow(name) << typed << enabled << opened << length;
    };
    row("the default extension in lower case", "song", true, "song.mid", "0:2");
    // The name on disk decides: "Mixed" must find Mixed.Mid, and the player must then hold that
    // spelling, not the typed name with a lower-case extension added.
    row("the default extension in mixed case", "Mixed", true, "Mixed.Mid", "0:2");
    row("with its extension", "song.mid", true, "song.mid", "0:2");
    // The filter limits only what is listed. A name typed in full opens even though the MIDI
    // filter does not show it.
    row("a file the selected filter hides", "tone.wav", true, "tone.wav", "0:3");
    row("no such file", "missing", false, "", "0");
    row("no such file of another kind", "missing.wav", false, "", "0");
  }
  void typedNamesTheDialogConfirms() {
    QFETCH(QString, typed);
    QFETCH(bool, openEnabled);
    QFETCH(QString, opened);
    QFETCH(QString, length);
    qep::test::TempDir dir;
    // Two seconds of one note at 120 beats a minute.
    const qep::test::Bytes midi =
        qep::test::smfFile(0, 480, {qep::test::Track().noteOn(0, 0, 60, 100).noteOff(1920, 0, 60).end(0)});
    qep::test::writeBytes(dir.path("song.mid"), midi);
    qep::test::writeBytes(dir.path("Mixed.Mid"), midi);
    qep::test::writeWav(dir.path("tone.wav"), kPcm16, 8000, 1, 8000 * 3);
    window_->OpenDialog1->setInitialDir(QString::fromStdString(dir.path("")));

    bool enabled = false;
    QString filter;
    bool listed = false;
    whenModal<QFileDialog>([&enabled, &filter, &listed, typed](QFileDialog* dialog) {
      filter = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
      // Typed once the folder is listed, as a user would.
      auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      // Two rows are expected, song.mid and Mixed.Mid, with tone.wav filtered out. The outcome is
      // kept in a flag and checked after the dialog has closed, because a failing check inside the
      // handler would return early and leave the dialog open.
      listed = QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) == 2; });
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
      QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
      // The state is read before the click, since a successful click closes the dialog. Clicking a
      // disabled button does nothing.
      enabled = open->isEnabled();
      // Should the dialog refuse the name after all, its message box goes
      // with the click's first event.
      QTimer::singleShot(0, dialog, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
      });
      QTest::mouseClick(open, Qt::LeftButton);
      // If the dialog is still on top, the name was refused. It has to be cancelled here, or the
      // click that opened it would never return.
      if (QApplication::activeModalWidget() == dialog) dialog->reject();
    });
    QTest::mouseClick(window_->sbOpenFile, Qt::LeftButton);
    QCOMPARE(filter, QStringLiteral("MIDI Sequencer"));
    QVERIFY(listed);
    QCOMPARE(enabled, openEnabled);
    QCOMPARE(window_->MediaPlayer1->FileName(),
             opened.isEmpty() ? QString() : QString::fromStdString(dir.path(opened.toStdString())));
    QCOMPARE(window_->midiPanel()->LabVal->Caption(), length);
  }

  void theLastNameIsOfferedWithoutBeingListed() {
    // A file of another kind, confirmed last time, is offered again by name;
    // the list still shows only what the selected filter lets through.
    qep::test::TempDir dir;
    for (const char* name : {"song.mid", "tone.wav"}) qep::test::writeBytes(dir.path(name), {1});
    // A full path sets both the folder to list and the name to offer, so no initial folder is
    // needed.
    window_->OpenDialog1->setFileName(QString::fromStdString(dir.path("tone.wav")));
    QStringList seen;
    whenModal<QFileDialog>([&seen](QFileDialog* dialog) {
      auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      auto listed = [view] {
        QStringList names;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
          names << view->model()->index(row, 0, view->rootIndex()).data().toString();
        return names;
      };
      // The folder is listed and filtered in the background.
      if (QTest::qWaitFor([&listed] { return listed() == QStringList{QStringLiteral("song.mid")}; })) seen = listed();
      seen << dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      dialog->reject();
    });
    window_->OpenDialog1->Execute();
    QCOMPARE(seen, QStringList({"song.mid", "tone.wav"}));
  }

  void theDialogFitsTheScreen() {
    // At a desktop scale of 2 on a small screen Qt's own size for the dialog
    // is taller than the screen. On a desktop of several screens the main
    // window stands on the last, whose corner is not the desktop's.
    QScreen* last = QGuiApplication::screens().constLast();
    // The small offset keeps the window clear of the screen's corner and on that screen. The
    // dialog is expected to fit the screen its window is on.
    window_->move(last->availableGeometry().topLeft() + QPoint(40, 30));
    // A window manager may carry out the move later, so the screen is waited for before its area
    // is read and the dialog opened.
    QTRY_COMPARE(window_->screen(), last);
    const QRect available = last->availableGeometry();
    QRect frame;
    QSize needed;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
      // Both sizes are taken while the dialog is up. The frame is used because the title bar must
      // fit on the screen as well.
      frame = dialog->frameGeometry();
      needed = dialog->minimumSizeHint();
      dialog->reject();
    });
    window_->OpenDialog1->Execute();
    QVERIFY2(available.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(available.x())
                                                       .arg(available.y())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    // Fitting the screen must not be achieved by squeezing: the dialog may not become smaller than
    // its layout needs.
    QVERIFY(frame.width() >= needed.width() && frame.height() >= needed.height());
  }

  void dialogColumnsShowWhatTheyHold() {
    // A size of four digits, a file type and a date with a two-digit day:
    // none of them cut short at the dialog's first size.
    qep::test::TempDir dir;
    // 1023 is the largest size Qt still writes in bytes; from 1024 on it changes to a larger unit
    // with fewer digits. It is therefore the widest text of its kind.
    qep::test::writeBytes(dir.path("song.mid"), qep::test::Bytes(1023, 0));
    QFile song(QString::fromStdString(dir.path("song.mid")));
    // setFileTime() works only on an open file, and changing the time needs write access.
    QVERIFY(song.open(QIODevice::ReadWrite));
    QVERIFY(song.setFileTime(QDateTime(QDate(2024, 12, 16), QTime(14, 50, 12)), QFileDevice::FileModificationTime));
    song.close();
    QVERIFY(QDir().mkpath(QString::fromStdString(dir.path("folder"))));
    window_->OpenDialog1->setInitialDir(QString::fromStdString(dir.path("")));
    QStringList cut;
    whenModal<QFileDialog>([&cut](QFileDialog* dialog) {
      auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
      QVERIFY(view->isVisible());
      // The folder is listed along with song.mid, so two rows mean the listing is complete. Column
      // widths measured earlier would not cover all the entries.
      QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
      // The file system model has four columns: name, size, type and date.
      for (int column = 0; column < 4; ++column) {
        const int shown = view->header()->sectionSize(column);
        // QTreeView declares sizeHintForColumn() protected while QAbstractItemView has it public.
        // The call is virtual, so the tree's own version still answers.
        const int needed = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
        // Columns that are too narrow are gathered with their two widths, so a failure names each
        // one instead of stopping at the first.
        if (shown < needed)
          cut << QStringLiteral("%1: %2 < %3")
                     .arg(view->model()->headerData(column, Qt::Horizontal).toString())
                     .arg(shown)
                     .arg(needed);
      }
      dialog->reject();
    });
    window_->OpenDialog1->Execute();
    QCOMPARE(cut, QStringList());
  }

  void completionsShowForANameBegun_data() {
    // What is typed first, once the dialog has listed its folder; what is
    // typed next, once the folder named first is listed too ("\b" is
    // Backspace); the completions then, and whether they show.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("completions");
    QTest::addColumn<bool>("shown");
    // "so" begins both song.mid and sonata.mid, hence two completions.
    QTest::newRow("a name begun") << ""
                                  << "so" << 2 << true;
    QTest::newRow("a name begun in a folder") << "folder/"
                                              << "a" << 1 << true;
    // The one completion equals what is already typed, so the model still has a match but the list
    // is not shown.
    QTest::newRow("a whole name") << ""
                                  << "song.mid" << 1 << false;
    QTest::newRow("no such name") << ""
                                  << "x" << 0 << false;
    // Typing x and deleting it leaves just "folder/". The entry a.mid is then a completion, but no
    // name has been begun in the folder, so nothing pops up.
    QTest::newRow("a folder") << "folder/"
                              << "x\b" << 1 << false;
    QTest::newRow("an empty folder") << "empty/"
                                     << "x\b" << 0 << false;
  }
  void completionsShowForANameBegun() {
    QFETCH(QString, first);
    QFETCH(QString, next);
    QFETCH(int, completions);
    QFETCH(bool, shown);
    qep::test::TempDir dir;
    for (const char* name : {"song.mid", "sonata.mid"}) qep::test::writeBytes(dir.path(name), {1});
    for (const char* name : {"folder", "empty"}) QVERIFY(QDir().mkpath(QString::fromStdString(dir.path(name))));
    qep::test::writeBytes(dir.path("folder/a.mid"), {1});
    window_->OpenDialog1->setInitialDir(QString::fromStdString(dir.path("")));
    // With nothing typed first this is the starting folder itself. absolutePath() also drops the
    // slash at the end of "folder/".
    const QString folder = QDir(QString::fromStdString(dir.path(first.toStdString()))).absolutePath();
    bool listed = false;
    int seen = -1;
    // Both results start with values that cannot match: -1 completions and the opposite of the
    // expected visibility. If the handler never ran, the checks would fail.
    bool visible = !shown;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
      auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      auto* files = dialog->findChild<QFileSystemModel*>();
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QCompleter* completer = name->completer();
      // A completer shows its list only for a field that has the focus.
      name->setFocus();
      // The file system model lists folders in the background.
      const auto listedIn = [files](const QString& path) {
        return QTest::qWaitFor([files, path] { return !files->canFetchMore(files->index(path)); }) &&
               QTest::qWaitFor([files, path] {
                 return files->rowCount(files->index(path)) ==
                        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
               });
      };
      // The four rows are song.mid, sonata.mid, folder and empty; the folders pass the name
      // filter.
      listed = QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) == 4; });
      QTest::keyClicks(name, first);
      listed = listed && listedIn(folder);
      // The keys are sent one by one because keyClicks() types characters, while Backspace has to
      // go out as a key of its own.
      for (const QChar key : next) {
        if (key == QLatin1Char('\b')) {
          QTest::keyClick(name, Qt::Key_Backspace);
        } else {
          QTest::keyClicks(name, QString(key));
        }
      }
      // The result of the wait is dropped on purpose. The count is read afterwards and compared
      // outside the handler, so a timeout is reported with the actual number.
      static_cast<void>(QTest::qWaitFor(
          [completer, completions] { return completer->completionModel()->rowCount() == completions; }));
      seen = completer->completionModel()->rowCount();
      static_cast<void>(QTest::qWaitFor([completer, shown] { return completer->popup()->isVisible() == shown; }));
      visible = completer->popup()->isVisible();
      dialog->reject();
    });
    window_->OpenDialog1->Execute();
    QVERIFY(listed);
    QCOMPARE(seen, completions);
    QCOMPARE(visible, shown);
  }

  void refusedNamesAreNamedAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");  // empty: none; the dialog opens the folder
    const QString notFound = QStringLiteral("%1\nFile not found.\nPlease verify the correct file name was given.");
    // The message is expected to repeat the name exactly as typed, with its folder part and
    // without an added extension. The last two rows end in a slash but lead to no folder: one does
    // not exist and the other is a file.
    for (const char* typed : {"missing", "missing.wav", "folder.mid/missing", "nofolder/", "song.mid/"})
      QTest::newRow(typed) << typed << notFound.arg(QLatin1String(typed));
    QTest::newRow("a folder named like a file") << "folder.mid/" << QString();
  }
  void refusedNamesAreNamedAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    qep::test::TempDir dir;
    qep::test::writeBytes(dir.path("song.mid"), {1});
    QVERIFY(QDir().mkpath(QString::fromStdString(dir.path("folder.mid"))));
    window_->OpenDialog1->setInitialDir(QString::fromStdString(dir.path("")));
    // The watch has to exist before the dialog opens, so that it sees each message box raised
    // while the dialog runs.
    MessageBoxWatch boxes;
    bool open = false;
    QString folder;
    QString name;
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->setText(typed);
      QTest::keyClick(edit, Qt::Key_Return);
      // Return must not have closed the dialog, whether the name was refused or led into a folder.
      // The state is read before reject() hides it.
      open = dialog->isVisible();
      folder = dialog->directory().absolutePath();
      name = edit->text();
      dialog->reject();
    });
    window_->OpenDialog1->Execute();
    QVERIFY(open);
    if (message.isEmpty()) {
      QCOMPARE(boxes.seen, QStringList());
      // Naming a folder moves the dialog into it and clears the name field.
      QCOMPARE(folder, QDir(QString::fromStdString(dir.path(typed.toStdString()))).absolutePath());
      QCOMPARE(name, QString());
    } else {
      QCOMPARE(boxes.seen, QStringList({QStringLiteral("Open: ") + message}));
      // A refused name stays in the field, so the user can correct it instead of typing it again.
      QCOMPARE(name, typed);
    }
  }

  void exitEndsTheProgram() {
    // The program's first window is its main window; closing it ends the loop.
    auto* form = Application()->CreateForm<TfRAVadave>();
    // The same form is shown again for the second pass, so closing it must hide it and not destroy
    // it.
    for (int how = 0; how < 2; ++how) {
      form->show();
      // The command is queued so that it runs once exec() has started; ending a loop that is not
      // yet running would have no effect.
      QTimer::singleShot(0, form, [form, how] { how == 0 ? form->sbExit->click() : form->mfExit->trigger(); });
      // If the command does not end the loop, this does so after five seconds, and the code 99
      // fails the check for 0 instead of hanging the run.
      QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
      QCOMPARE(QCoreApplication::exec(), 0);
      QVERIFY(!form->isVisible());
    }
  }

  // A file handed to the window from outside is opened as Open opens it and
  // played; one that cannot be opened gives Open's warning, and the window
  // goes on working.
  void aHandedFileOpensAndPlays() {
    qep::test::TempDir dir;
    // 160000 frames at 8000 a second give 20 seconds, long enough for the file to be still playing
    // when the mode is checked.
    const QString good = QString::fromStdString(qep::test::writeWav(dir.path("song.wav"), kPcm16, 8000, 1, 8000 * 20));
    window_->OpenAndPlay(good);
    QCOMPARE(window_->MediaPlayer1->FileName(), good);
    QCOMPARE(window_->midiPanel()->LabVal->Caption(), QStringLiteral("0:20"));
    QCOMPARE(window_->MediaPlayer1->Mode(), qep::Mode::Playing);
    QVERIFY(window_->midiPanel()->Timer->Enabled());

    // Opening a named pipe for reading normally blocks until someone opens it for writing, and
    // here nobody does. The player must turn it away with a warning rather than wait.
    QVERIFY(::mkfifo(dir.path("fifo.wav").c_str(), 0600) == 0);
    // The second entry makes the path that of the temporary folder itself, so a folder is tried as
    // well as a missing file and a pipe.
    for (const char* name : {"missing.wav", "", "fifo.wav"}) {
      auto box = expectMessageBox();
      window_->OpenAndPlay(QString::fromStdString(dir.path(name)));
      // The first four entries are the same for every refusal. The fifth depends on the cause, so
      // only its beginning is checked.
      QCOMPARE(box->mid(0, 4),
               QStringList({"Warning", "Could not open file", QString::number(QMessageBox::Warning), "1"}));
      QCOMPARE(box->size(), 5);  // and the engine's reason beneath
      QVERIFY2(box->at(4).startsWith(QStringLiteral("Cannot open ")), qPrintable(box->at(4)));
      QVERIFY(!window_->MediaPlayer1->IsOpen());
    }
    // After three refusals in a row an ordinary Open must still work.
    answerFileDialog(good);
    QTest::mouseClick(window_->sbOpenFile, Qt::LeftButton);
    QVERIFY(window_->MediaPlayer1->IsOpen());
  }

  // A local file dropped on the window opens and plays; anything else is
  // refused at the door, without a box.
  void aDroppedFileOpensAndPlays_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a file") << "file" << true;
    // Several files may be dropped at once; the first one is the one that plays.
    QTest::newRow("two files") << "two files" << true;
    QTest::newRow("a folder") << "folder" << false;
    QTest::newRow("a missing file") << "missing" << false;
    QTest::newRow("a web address") << "http" << false;
    QTest::newRow("text") << "text" << false;
  }
  void aDroppedFileOpensAndPlays() {
    QFETCH(QString, what);
    QFETCH(bool, taken);
    qep::test::TempDir dir;
    const QString file =
        QString::fromStdString(qep::test::writeWav(dir.path("drop me.wav"), kPcm16, 8000, 1, 8000 * 20));
    const QString other = QString::fromStdString(qep::test::writeWav(dir.path("other.wav"), kPcm16, 8000, 1, 8000));
    // The events only point to this object, so it has to outlive both of them. That is why it
    // belongs to the test and not to a branch.
    QMimeData data;
    if (what == QLatin1String("file")) data.setUrls({QUrl::fromLocalFile(file)});
    if (what == QLatin1String("two files")) data.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(other)});
    if (what == QLatin1String("folder")) data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.path("")))});
    if (what == QLatin1String("missing"))
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.path("gone.wav")))});
    if (what == QLatin1String("http")) data.setUrls({QUrl(QStringLiteral("http://example.org/a.wav"))});
    // Plain text is refused even when it happens to be the path of a playable file, because only
    // URLs of local files count.
    if (what == QLatin1String("text")) data.setText(file);
    MessageBoxWatch boxes;

    // The point lies over a panel inside the window and is mapped to the window's coordinates,
    // since the events below are sent to the window itself.
    const QPoint at = window_->Panel5->mapTo(window_.get(), window_->Panel5->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window_.get(), &enter);
    QCOMPARE(enter.isAccepted(), taken);
    if (taken) {
      // The drop is sent only after the drag was accepted, as a real drag would do. Both events go
      // through sendEvent(), which returns when they have been handled.
      QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
      QApplication::sendEvent(window_.get(), &drop);
      QVERIFY(drop.isAccepted());
      // The file is opened after the drop event has returned, so playing is waited for.
      QTRY_COMPARE(window_->MediaPlayer1->Mode(), qep::Mode::Playing);
      QCOMPARE(window_->MediaPlayer1->FileName(), file);
    } else {
      QTest::qWait(50);  // a queued open would have run
      QVERIFY(!window_->MediaPlayer1->IsOpen());
    }
    QCOMPARE(boxes.seen, QStringList());
  }

  void workAfterTheFirstPaintRunsOnceTheWindowHasPainted() {
    // The player loads its audio libraries this way, so the window does not
    // wait for them.
    QWidget* form = Application()->MainForm();
    // An earlier test may already have created the main form. When this test runs alone there is
    // none yet, and it makes its own.
    if (form == nullptr) form = Application()->CreateForm<TfRAVadave>();
    // The form must still be hidden, so that its first paint happens inside Run() below, where the
    // counter sees it.
    QVERIFY(!form->isVisible());
    PaintCounter paints(form);
    QList<int> paintsBeforeWork;
    // The references to paints and the list stay valid, because Run() does not return before the
    // work or the time limit has ended the loop.
    Application()->AfterFirstPaint([&] {
      paintsBeforeWork << paints.count;
      // The exit is queued so that the work finishes first. The code 5 tells this ending from the
      // 99 of the time limit.
      QTimer::singleShot(0, [] { QCoreApplication::exit(5); });
    });
    QTimer::singleShot(0, form, [form] { form->repaint(); });       // a second paint
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // the work never ran
    QCOMPARE(Application()->Run(), 5);
    // A single entry means the work ran once, even with the extra repaint.
    QCOMPARE(paintsBeforeWork.size(), 1);
    QVERIFY(paintsBeforeWork[0] >= 1);
    // The form outlives this test, so it is left hidden as it was found.
    form->hide();
  }

 private:
  // Owns the window of the running test. init() fills it and cleanup() destroys it, so nothing set
  // on one window carries over to the next.
  std::unique_ptr<TfRAVadave> window_;
};

QEP_WINDOW_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
