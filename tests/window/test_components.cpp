// The stand-in components on their own: glyphs, gauge arithmetic, the media
// control's button rules, file filters and timers.

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QTest>

#include "components/gauge.h"
#include "components/glyph.h"
#include "components/label.h"
#include "components/media_buttons.h"
#include "components/message_box.h"
#include "components/open_dialog.h"
#include "components/resources.h"
#include "components/timer.h"
#include "fixtures.h"
#include "window_test_main.h"

class TestComponents : public QObject {
  Q_OBJECT

 private slots:
  void glyphBottomLeftColourIsTransparentAndHalvesSplit() {
    // Left half red on fuchsia, right half gray on fuchsia; fuchsia is the
    // bottom-left pixel.
    QImage bitmap(32, 16, QImage::Format_RGB32);
    bitmap.fill(qRgb(255, 0, 255));
    bitmap.setPixel(3, 4, qRgb(255, 0, 0));
    bitmap.setPixel(16 + 3, 4, qRgb(128, 128, 128));
    const QList<QPixmap> images = vcl::splitGlyph(bitmap, 2);
    QCOMPARE(images.size(), 2);
    const QImage normal = images.at(0).toImage();
    const QImage disabled = images.at(1).toImage();
    QCOMPARE(normal.size(), QSize(16, 16));
    QCOMPARE(qAlpha(normal.pixel(0, 15)), 0);
    QCOMPARE(qAlpha(normal.pixel(10, 10)), 0);
    QCOMPARE(normal.pixel(3, 4), qRgb(255, 0, 0));
    QCOMPARE(disabled.pixel(3, 4), qRgb(128, 128, 128));
    QCOMPARE(qAlpha(disabled.pixel(0, 0)), 0);
  }

  void glyphTransparencyFollowsTheBottomLeftPixelWhateverItIs() {
    QImage bitmap(16, 16, QImage::Format_RGB32);
    bitmap.fill(qRgb(0, 128, 0));
    bitmap.setPixel(0, 15, qRgb(0, 0, 128));  // only the corner is navy
    bitmap.setPixel(5, 5, qRgb(0, 0, 128));
    const QImage image = vcl::splitGlyph(bitmap, 1).first().toImage();
    QCOMPARE(qAlpha(image.pixel(5, 5)), 0);
    QCOMPARE(image.pixel(6, 6), qRgb(0, 128, 0));
  }

  void picturesReadByTheirSuffixMatchWhatQtGuesses() {
    // Every picture the program carries reads the same when its format is
    // named by the suffix as when Qt works it out itself.
    qepInitResources();
    int pictures = 0;
    for (QDirIterator it(QStringLiteral(":/pictures")); it.hasNext(); ++pictures) {
      const QString path = it.next();
      const QImage named = loadPicture(path);
      QVERIFY2(!named.isNull(), qPrintable(path));
      QCOMPARE(named, QImage(path));
    }
    QVERIFY(pictures > 0);
    QVERIFY(loadPicture(QStringLiteral(":/pictures/missing.xpm")).isNull());
  }

  void gaugeArithmetic_data() {
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("bar");  // of an inner width of 158
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << 0 << 0 << "0%";
    QTest::newRow("half") << 50 << 50 << 79 << "50%";
    QTest::newRow("99") << 99 << 99 << 156 << "99%";
    QTest::newRow("full") << 100 << 100 << 158 << "100%";
    QTest::newRow("above clamps") << 250 << 100 << 158 << "100%";
    QTest::newRow("below clamps") << -7 << 0 << 0 << "0%";
  }
  void gaugeArithmetic() {
    QFETCH(int, progress);
    QFETCH(int, stored);
    QFETCH(int, bar);
    QFETCH(QString, text);
    TGauge gauge;
    gauge.setProgress(progress);
    QCOMPARE(gauge.Progress(), stored);
    QCOMPARE(vcl::barWidth(gauge.PercentDone(), 158), bar);
    QCOMPARE(vcl::percentText(gauge.PercentDone()), text);
  }

  void gaugeTextIsDrawnInverted() {
    TGauge gauge;
    gauge.resize(60, 15);
    gauge.setBackColor(QColor(0, 0, 128));
    gauge.setForeColor(QColor(0, 255, 0));
    gauge.setProgress(50);
    const QImage image = gauge.grab().toImage();
    // Text pixels over the bar are the bar's inverse, over the background
    // the background's inverse.
    bool invertedBar = false;
    bool invertedBack = false;
    for (int y = 1; y < 14; ++y) {
      for (int x = 1; x < 59; ++x) {
        const QRgb p = image.pixel(x, y) & 0xffffff;
        invertedBar |= p == (~qRgb(0, 255, 0) & 0xffffff);
        invertedBack |= p == (~qRgb(0, 0, 128) & 0xffffff);
      }
    }
    QVERIFY(invertedBar);
    QVERIFY(invertedBack);
    QCOMPARE(image.pixel(0, 0) & 0xffffff, 0u);  // the border
  }

  void autoEnable_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("canEject");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("no device") << int(qep::Mode::NotOpen) << false << "";
    QTest::newRow("stopped") << int(qep::Mode::Stopped) << false << "btPlay,btNext,btPrev";
    QTest::newRow("playing") << int(qep::Mode::Playing) << false << "btPause,btStop,btNext,btPrev";
    QTest::newRow("paused") << int(qep::Mode::Paused) << false << "btPlay,btPause,btStop,btNext,btPrev";
    QTest::newRow("stopped, can eject") << int(qep::Mode::Stopped) << true << "btPlay,btNext,btPrev,btEject";
    QTest::newRow("no device, can eject") << int(qep::Mode::NotOpen) << true << "";
  }
  void autoEnable() {
    QFETCH(int, mode);
    QFETCH(bool, canEject);
    QFETCH(QString, enabled);
    QCOMPARE(vcl::autoEnabledButtons(static_cast<qep::Mode>(mode), canEject).toString(), enabled);
  }

  void buttonSetsParseAsDescriptionsWriteThem() {
    const TButtonSet set = TButtonSet::parse(QStringLiteral("btPlay, btEject,btNonsense"));
    QVERIFY(set.contains(btPlay));
    QVERIFY(set.contains(btEject));
    QVERIFY(!set.contains(btPause));
    QCOMPARE(set.toString(), QStringLiteral("btPlay,btEject"));
  }

  void buttonRowFillsTheControl() {
    const QList<QRect> rects = vcl::buttonRects(169, 25, 6);
    QCOMPARE(rects.size(), 6);
    QCOMPARE(rects.first(), QRect(0, 0, 28, 25));
    QCOMPARE(rects.last(), QRect(140, 0, 29, 25));
    for (int i = 1; i < rects.size(); ++i) QCOMPARE(rects.at(i).left(), rects.at(i - 1).right() + 1);
  }

  void filterTextBecomesNameFilters() {
    QCOMPARE(vcl::nameFilters(QStringLiteral("MIDI Sequencer|*.MID;*.RMI|WAV file|*.WAV")),
             QStringList({QStringLiteral("MIDI Sequencer (*.MID *.RMI)"), QStringLiteral("WAV file (*.WAV)")}));
  }

  void typedNameGetsTheDefaultExtensionInAnyCase_data() {
    QTest::addColumn<QStringList>("files");  // a trailing slash makes a folder
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("defaultExt");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const QStringList& files, const char* typed, const char* ext,
                  const char* expected) { QTest::newRow(name) << files << typed << ext << expected; };
    row("as written", {"song.MID"}, "song", "MID", "song.MID");
    row("lower case", {"song.mid"}, "song", "MID", "song.mid");
    row("mixed case", {"song.Mid"}, "song", "MID", "song.Mid");
    row("as written first", {"song.MID", "song.mid"}, "song", "mid", "song.mid");
    row("then in name order", {"song.mId", "song.MiD"}, "song", "mid", "song.MiD");
    row("none: as written", {}, "song", "MID", "song.MID");
    row("a longer extension is another file", {"song.midi"}, "song", "MID", "song.MID");
    row("a name alone is no match", {"song"}, "song", "MID", "song.MID");
    row("a folder is no match", {"song.mid/"}, "song", "MID", "song.MID");
    row("other names' files", {"songs.mid", "son.mid"}, "song", "MID", "song.MID");
    row("has an extension", {"song.wav.mid"}, "song.wav", "MID", "song.wav");
    row("no default extension", {"song.mid"}, "song", "", "song");
  }
  void typedNameGetsTheDefaultExtensionInAnyCase() {
    QFETCH(QStringList, files);
    QFETCH(QString, typed);
    QFETCH(QString, defaultExt);
    QFETCH(QString, expected);
    qep::test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path(""));
    for (const QString& file : files) {
      if (file.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir(folder).mkdir(file));
      } else {
        qep::test::writeBytes(dir.path(file.toStdString()), {1});
      }
    }
    QCOMPARE(vcl::withDefaultExt(folder + typed, defaultExt), folder + expected);
  }

  void centredOnTheScreen_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("even") << QRect(0, 0, 1024, 768) << QSize(300, 100) << QPoint(362, 334);
    QTest::newRow("odd rounds down") << QRect(0, 0, 1024, 768) << QSize(301, 101) << QPoint(361, 333);
    QTest::newRow("a second screen") << QRect(1024, 0, 800, 600) << QSize(200, 100) << QPoint(1324, 250);
    QTest::newRow("wider than the screen") << QRect(0, 0, 640, 480) << QSize(700, 100) << QPoint(0, 190);
    QTest::newRow("taller than the screen") << QRect(1024, 0, 640, 480) << QSize(100, 500) << QPoint(1294, 0);
  }
  void centredOnTheScreen() {
    QFETCH(QRect, screen);
    QFETCH(QSize, frame);
    QFETCH(QPoint, at);
    QCOMPARE(vcl::centredOn(screen, frame), at);
  }

  void rightJustifiedLabelKeepsItsRightEdge() {
    QWidget parent;
    TLabel label(&parent);
    label.move(85, 2);
    QCOMPARE(label.size(), QSize(65, 17));
    label.setAlignmentName(QStringLiteral("taRightJustify"));
    label.setCaption(QStringLiteral("0"));
    const int right = label.geometry().right();
    QCOMPARE(right, 85 + 65 - 1);
    label.setCaption(QStringLiteral("180:0"));
    QCOMPARE(label.geometry().right(), right);
    QVERIFY(label.x() < 85 + 65 - 10);
    label.setCaption(QStringLiteral("1:1"));
    QCOMPARE(label.geometry().right(), right);
  }

  void aSleepingTimerStaysEnabledAndTicksAgainOnWake() {
    TTimer timer(nullptr);
    timer.setInterval(10);
    int ticks = 0;
    connect(&timer, &TTimer::OnTimer, this, [&ticks] { ++ticks; });
    timer.Sleep();
    QTest::qWait(80);
    QCOMPARE(ticks, 0);
    QVERIFY(timer.Enabled());
    timer.Wake();
    QTRY_VERIFY(ticks >= 2);

    timer.Sleep();  // turning it off and on again ends the sleep too
    timer.setEnabled(false);
    timer.setEnabled(true);
    QVERIFY(!timer.Sleeping());
    timer.setEnabled(false);
    timer.Sleep();  // a disabled timer has nothing to sleep through
    QVERIFY(!timer.Sleeping());
  }

  void timerTicksThroughTheEventLoopAndRefusalFails() {
    TTimer timer(nullptr);
    timer.setEnabled(false);
    timer.setInterval(20);
    int ticks = 0;
    connect(&timer, &TTimer::OnTimer, this, [&ticks] { ++ticks; });
    timer.setEnabled(true);
    QTRY_VERIFY(ticks >= 2);

    timer.setEnabled(false);
    TTimer::setTimerSource([](QObject*, int) { return 0; });
    QString message;
    try {
      timer.setEnabled(true);
    } catch (const std::exception& e) {
      message = QString::fromUtf8(e.what());
    }
    TTimer::setTimerSource({});
    QCOMPARE(message, QStringLiteral("Not enough timers available"));
    QVERIFY(!timer.Enabled());
  }
};

QEP_WINDOW_TEST_MAIN(TestComponents)
#include "test_components.moc"
