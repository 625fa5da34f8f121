// The stand-in components on their own: glyphs, gauge arithmetic, the media
// control's button rules, file filters and timers.

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QTest>

#include "components/form.h"
#include "components/gauge.h"
#include "components/glyph.h"
#include "components/label.h"
#include "components/media_buttons.h"
#include "components/message_box.h"
#include "components/open_dialog.h"
#include "components/resources.h"
#include "components/timer.h"
#include "components/track_bar.h"
#include "fixtures.h"
#include "window_test_main.h"

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows that its
// namesake reads with QFETCH. Much of the arithmetic is checked through free functions in vcl,
// called with plain numbers, while the widget tests grab a TGauge or TTrackBar and compare pixels,
// or send it mouse events. The two halves meet where a test works out expected positions or a
// whole expected picture with those same functions. Tests build their own widgets and timers, but
// the timer source is set for the whole class TTimer, so the test that replaces it has to put it
// back.
class TestComponents : public QObject {
  Q_OBJECT

 private slots:
  void glyphBottomLeftColourIsTransparentAndHalvesSplit() {
    // Left half red on fuchsia, right half gray on fuchsia; fuchsia is the
    // bottom-left pixel.
    QImage bitmap(32, 16, QImage::Format_RGB32);
    bitmap.fill(qRgb(255, 0, 255));
    bitmap.setPixel(3, 4, qRgb(255, 0, 0));
    // Column 16 + 3 is column 3 of the second half, so after the split the gray pixel has to turn
    // up at (3, 4) of the second picture.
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
    // This inner pixel has the corner's colour and must vanish with it, while the green that fills
    // the rest stays opaque. A transparent colour fixed in the code would fail here.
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
      // Two null images compare equal, so without this check a picture that neither way can read
      // would pass the comparison below.
      QVERIFY2(!named.isNull(), qPrintable(path));
      QCOMPARE(named, QImage(path));
    }
    // An empty or unregistered resource folder would skip the loop and pass without having
    // compared anything.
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
    // 99% of 158 is 156.42, drawn as 156 whole pixels, so the bar stops short of the full width
    // until progress reaches 100.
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
    // The range is left at its default, where progress and percentage are the same number. That is
    // why one row can give both the stored value and the text.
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
    // At half way the bar's edge runs through the text, so one grab holds letters over both
    // colours.
    gauge.setProgress(50);
    const QImage image = gauge.grab().toImage();
    // Text pixels over the bar are the bar's inverse, over the background
    // the background's inverse.
    bool invertedBar = false;
    bool invertedBack = false;
    for (int y = 1; y < 14; ++y) {
      for (int x = 1; x < 59; ++x) {
        // The mask drops the alpha byte. The inverse of lime is then 0xff00ff and that of navy
        // 0xffff7f.
        const QRgb p = image.pixel(x, y) & 0xffffff;
        // One exact match anywhere is enough, so blended pixels at the edges of letters do no
        // harm.
        invertedBar |= p == (~qRgb(0, 255, 0) & 0xffffff);
        invertedBack |= p == (~qRgb(0, 0, 128) & 0xffffff);
      }
    }
    QVERIFY(invertedBar);
    QVERIFY(invertedBack);
    QCOMPARE(image.pixel(0, 0) & 0xffffff, 0u);  // the border
  }

  void trackBarPlacesItsThumbAndTicks_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("middle");  // of the thumb, in a 177 x 17 bar from 0 to 10
    QTest::newRow("minimum") << 0 << 8;
    // The thumb's middle travels from 8 to 168, which is 160 pixels for ten values or 16 a value:
    // 8 + 16 = 24 here, and 8 + 5 * 16 = 88 for the value 5.
    QTest::newRow("one") << 1 << 24;
    QTest::newRow("middle") << 5 << 88;
    QTest::newRow("maximum") << 10 << 168;
    QTest::newRow("below clamps") << -3 << 8;
    QTest::newRow("above clamps") << 12 << 168;
  }
  void trackBarPlacesItsThumbAndTicks() {
    QFETCH(int, value);
    QFETCH(int, middle);
    const vcl::TrackBarLayout layout = vcl::trackBarLayout(QSize(177, 17));
    QCOMPARE(vcl::thumbMiddle(layout, value, 0, 10), middle);
    // The way back from pixel to value has to agree with the way there. For the rows outside the
    // range it gives the clamped value, so 12 goes to 168 and comes back as 10.
    QCOMPARE(vcl::trackValueAt(layout, middle, 0, 10), std::clamp(value, 0, 10));
    QVERIFY(layout.thumb(middle).bottom() < layout.tickTop);
    QVERIFY(layout.tickBottom < 16);  // clear of the focus rectangle
    QVERIFY(QRect(0, 0, 177, 17).contains(layout.thumb(middle)));
  }

  void trackBarTicks() {
    const vcl::TrackBarLayout layout = vcl::trackBarLayout(QSize(177, 17));
    QCOMPARE(vcl::tickMiddles(layout, 0, 10, 1), QList<int>({8, 24, 40, 56, 72, 88, 104, 120, 136, 152, 168}));
    // With an interval of 3 the ticks stand at 0, 3, 6 and 9, and one more marks the maximum,
    // although 10 is no multiple of 3.
    QCOMPARE(vcl::tickMiddles(layout, 0, 10, 3), QList<int>({8, 56, 104, 152, 168}));
    // Pixel 15 is 7 past the middle for 0 and 9 short of the middle for 1 at 24; pixel 17 is 9
    // past and 7 short, so it rounds up.
    QCOMPARE(vcl::trackValueAt(layout, 15, 0, 10), 0);  // nearer 0 than 1
    QCOMPARE(vcl::trackValueAt(layout, 17, 0, 10), 1);
    // Pointer positions off either end of the bar give the end values and not values outside the
    // range.
    QCOMPARE(vcl::trackValueAt(layout, -40, 0, 10), 0);
    QCOMPARE(vcl::trackValueAt(layout, 400, 0, 10), 10);
  }

  void trackBarGrooveShowsNoValue() {
    // Drawn at either end of its range, the bar differs only where the
    // thumb stands: the groove is the same, with nothing filled.
    QWidget parent;
    TTrackBar bar(&parent);
    bar.setGeometry(0, 0, 177, 17);
    bar.setRange(0, 10);
    bar.setTickInterval(1);
    bar.setTickPosition(QSlider::TicksBelow);
    bar.setValue(0);
    const QImage atMinimum = bar.grab().toImage();
    bar.setValue(10);
    const QImage atMaximum = bar.grab().toImage();
    const vcl::TrackBarLayout layout = vcl::trackBarLayout(bar.size());
    // The strip runs from just right of the thumb at minimum to just left of the thumb at maximum.
    // Neither thumb touches it, so whatever differs inside would come from the groove or the
    // ticks.
    const QRect between(QPoint(layout.thumb(8).right() + 1, 0), QPoint(layout.thumb(168).left() - 1, 16));
    QCOMPARE(atMinimum.copy(between), atMaximum.copy(between));
    // Every column of the groove alike, and a tick mark under each value.
    const QRgb highlight = QApplication::palette().color(QPalette::Highlight).rgb();
    // Checking the first grab covers both, since the strips were just found equal. Each column is
    // held against the leftmost one, and the palette's highlight, the usual colour of a filled
    // groove, may not occur in any row.
    for (int x = between.left(); x <= between.right(); ++x) {
      for (int y = layout.channel.top(); y <= layout.channel.bottom(); ++y)
        QCOMPARE(atMinimum.pixel(x, y), atMinimum.pixel(between.left(), y));
      for (int y = 0; y < 17; ++y) QVERIFY(atMinimum.pixel(x, y) != highlight);
    }
    for (int x : vcl::tickMiddles(layout, 0, 10, 1)) QCOMPARE(atMaximum.pixel(x, layout.tickBottom) & 0xffffff, 0u);
    // Column 16 lies half way between the ticks at 8 and 24. Without this a solid black line along
    // the bottom would pass as a row of ticks.
    QVERIFY((atMaximum.pixel(16, layout.tickBottom) & 0xffffff) != 0u);
  }

  void trackBarFollowsTheMouseAsDrawn() {
    QWidget parent;
    TTrackBar bar(&parent);
    bar.setGeometry(0, 0, 177, 17);
    bar.setRange(0, 10);
    bar.setPageStep(2);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Dragged by its thumb to the third tick.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(9, 4));
    // 48 pixels are three steps of 16. The press at 9 is one pixel right of the thumb's middle, so
    // the middle goes from 8 to 56, which is the value 3.
    QTest::mouseMove(&bar, QPoint(9 + 48, 4));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(9 + 48, 4));
    QCOMPARE(bar.value(), 3);
    // A press beside the thumb moves a page toward the pointer.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(160, 4));
    // The thumb stands at 56 and the click at 160 is to its right, so the value grows by the page
    // step of 2. It does not jump to the value under the pointer.
    QCOMPARE(bar.value(), 5);
    // With the value 5 the thumb's middle is at 88, so a click at 10 is to its left and takes one
    // page off.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(10, 4));
    QCOMPARE(bar.value(), 3);
  }

  void trackBarKeepsTheThumbWhereItWasGrabbed_data() {
    // A 177 x 17 bar from 0 to 160 moves its thumb one value a pixel; at 80
    // the thumb's middle is at x = 88 and its body spans 83 to 93.
    QTest::addColumn<int>("grab");  // from the thumb's middle
    QTest::addColumn<int>("move");
    QTest::addColumn<int>("value");
    QTest::newRow("by its middle") << 0 << 30 << 110;
    // The press is at 83 and the pointer ends at 113, yet the value is 110: the offset of -5 is
    // kept for the whole drag. Centring the thumb on the pointer would give 105.
    QTest::newRow("by its left edge") << -5 << 30 << 110;
    QTest::newRow("by its right edge") << 5 << -30 << 50;
    // A press alone must leave the value at 80. A thumb that jumped to centre on the pointer would
    // go to 85.
    QTest::newRow("by its right edge, not moved") << 5 << 0 << 80;
  }
  void trackBarKeepsTheThumbWhereItWasGrabbed() {
    QFETCH(int, grab);
    QFETCH(int, move);
    QFETCH(int, value);
    QWidget parent;
    TTrackBar bar(&parent);
    bar.setGeometry(0, 0, 177, 17);
    bar.setRange(0, 160);
    bar.setValue(80);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // What lies around the pointer, short of the focus rectangle's rows.
    const auto around = [&bar](int x) { return bar.grab().toImage().copy(QRect(x - 8, 1, 17, 15)); };
    const QPoint pressed(88 + grab, 4), moved(88 + grab + move, 4);
    const QImage before = around(pressed.x());
    QTest::mousePress(&bar, Qt::LeftButton, {}, pressed);
    QTest::mouseMove(&bar, moved);
    // The thumb moved with the pointer, still held where it was grabbed.
    QCOMPARE(bar.sliderPosition(), value);
    // The first cut-out was taken before the press, so this also requires that a held thumb is
    // drawn just like one at rest.
    QCOMPARE(around(moved.x()), before);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, moved);
    QCOMPARE(bar.value(), value);
  }

  void gaugePicturesAtTheScreensResolution_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("pixels");
    QTest::newRow("1") << 1.0 << QSize(160, 15);
    // 15 * 1.5 is 22.5, and the picture takes 23 rows: a part of a pixel is rounded up so that the
    // widget's last row is covered.
    QTest::newRow("1.5") << 1.5 << QSize(240, 23);
    QTest::newRow("2") << 2.0 << QSize(320, 30);
  }
  void gaugePicturesAtTheScreensResolution() {
    QFETCH(qreal, ratio);
    QFETCH(QSize, pixels);
    QFont font(QStringLiteral("Liberation Sans"));
    // A size in pixels keeps the text independent of the screen's dots per inch.
    font.setPixelSize(11);
    const QColor navy(0, 0, 128), lime(0, 255, 0);
    const QImage image = vcl::gaugePicture(QSize(160, 15), ratio, navy, lime, 50, font);
    QCOMPARE(image.size(), pixels);
    QCOMPARE(image.devicePixelRatio(), ratio);
    // The text, inverted over the bar and over the background.
    const QRgb onBar = ~lime.rgb() & 0xffffff, onBack = ~navy.rgb() & 0xffffff;
    int overBar = 0, overBack = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        overBar += (image.pixel(x, y) & 0xffffff) == onBar;
        overBack += (image.pixel(x, y) & 0xffffff) == onBack;
      }
    }
    QVERIFY(overBar > 0 && overBack > 0);
    // Painted at its own resolution, not enlarged: at twice the pixels the
    // text has edges that fall inside a 2 x 2 block.
    if (ratio == 2.0) {
      bool finer = false;
      // Blocks start on even coordinates, where doubling each pixel would put them. The first
      // block that is not of one colour settles the matter and ends both loops.
      for (int y = 0; y + 1 < image.height() && !finer; y += 2)
        for (int x = 0; x + 1 < image.width() && !finer; x += 2)
          finer = image.pixel(x, y) != image.pixel(x + 1, y) || image.pixel(x, y) != image.pixel(x, y + 1) ||
                  image.pixel(x, y) != image.pixel(x + 1, y + 1);
      QVERIFY(finer);
    }
  }

  void gaugePaintsAtTheScreensResolution() {
    // Run at several Qt scale factors by CTest.
    QWidget parent;
    TGauge gauge(&parent);
    gauge.setGeometry(0, 0, 160, 15);
    gauge.setProgress(50);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Images of different formats never compare equal, so the grab is brought to RGB32 before it
    // is held against the painted picture.
    const QImage shown = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.devicePixelRatio(), gauge.devicePixelRatioF());
    // The expected picture takes the size, ratio, colours and font from the gauge itself. The
    // widget must therefore show exactly what gaugePicture paints, at whatever scale factor the
    // test runs.
    QCOMPARE(shown, vcl::gaugePicture(gauge.size(), gauge.devicePixelRatioF(), gauge.BackColor(), gauge.ForeColor(), 50,
                                      gauge.font()));
  }

  void autoEnable_data() {
    // The mode travels through the table as an int and is cast back to qep::Mode in the test.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("canEject");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("no device") << int(qep::Mode::NotOpen) << false << "";
    QTest::newRow("stopped") << int(qep::Mode::Stopped) << false << "btPlay,btNext,btPrev";
    QTest::newRow("playing") << int(qep::Mode::Playing) << false << "btPause,btStop,btNext,btPrev";
    // Paused is the row with Play, Pause and Stop all enabled: Play or Pause can go on from here,
    // and Stop can end it.
    QTest::newRow("paused") << int(qep::Mode::Paused) << false << "btPlay,btPause,btStop,btNext,btPrev";
    QTest::newRow("stopped, can eject") << int(qep::Mode::Stopped) << true << "btPlay,btNext,btPrev,btEject";
    // Being able to eject is not enough by itself; with no device open the whole set stays empty.
    QTest::newRow("no device, can eject") << int(qep::Mode::NotOpen) << true << "";
  }
  void autoEnable() {
    QFETCH(int, mode);
    QFETCH(bool, canEject);
    QFETCH(QString, enabled);
    QCOMPARE(vcl::autoEnabledButtons(static_cast<qep::Mode>(mode), canEject).toString(), enabled);
  }

  void buttonSetsParseAsDescriptionsWriteThem() {
    // The space after the comma is skipped and a name that is no button is dropped without an
    // error, so only the two known buttons are written back.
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
    // Six buttons of 28 pixels cover 168 of the 169, and the last one takes the pixel left over:
    // it starts at 140 and is 29 wide.
    QCOMPARE(rects.last(), QRect(140, 0, 29, 25));
    // QRect::right() is the last column inside the rectangle, so the next button starts one
    // further on, with neither a gap nor an overlap.
    for (int i = 1; i < rects.size(); ++i) QCOMPARE(rects.at(i).left(), rects.at(i - 1).right() + 1);
  }

  void filterTextBecomesNameFilters() {
    // The text alternates between descriptions and patterns, parted by bars. Semicolons between
    // patterns become the spaces that Qt's name filters want.
    QCOMPARE(vcl::nameFilters(QStringLiteral("MIDI Sequencer|*.MID;*.RMI|WAV file|*.WAV")),
             QStringList({QStringLiteral("MIDI Sequencer (*.MID *.RMI)"), QStringLiteral("WAV file (*.WAV)")}));
  }

  void centredFramesStayOnTheirScreen_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("at");
    QTest::newRow("centred") << QRect(0, 0, 1280, 1024) << QSize(302, 241) << QPoint(489, 391);
    QTest::newRow("odd remainder rounds down") << QRect(0, 0, 801, 601) << QSize(300, 200) << QPoint(250, 200);
    // The offset is worked out within the screen and then added to its origin: 1280 + (1024 - 302)
    // / 2 = 1641.
    QTest::newRow("second screen") << QRect(1280, 0, 1024, 768) << QSize(302, 241) << QPoint(1641, 263);
    // Half of 768 - 241 is 263.5, rounded down to 263 before the negative origin is added: -768 +
    // 263 = -505. Truncating the final sum toward zero would give -504.
    QTest::newRow("screen above") << QRect(0, -768, 1024, 768) << QSize(302, 241) << QPoint(361, -505);
    // Centring would put the left edge at -30. It is held at the screen's edge so that the frame's
    // top left corner stays in view.
    QTest::newRow("wider than the screen") << QRect(0, 0, 640, 480) << QSize(700, 241) << QPoint(0, 119);
    QTest::newRow("taller than the screen") << QRect(100, 50, 640, 200) << QSize(302, 241) << QPoint(269, 50);
    QTest::newRow("a message box") << QRect(0, 0, 1024, 768) << QSize(301, 101) << QPoint(361, 333);
  }
  void centredFramesStayOnTheirScreen() {
    QFETCH(QRect, screen);
    QFETCH(QSize, frame);
    QFETCH(QPoint, at);
    QCOMPARE(vcl::centredFrame(screen, frame), at);
  }

  void fittedFramesStayOnTheirScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("fitted");
    QTest::newRow("fits as it is") << QRect(0, 0, 1280, 1024) << QRect(100, 80, 600, 400) << QSize(300, 200)
                                   << QRect(100, 80, 600, 400);
    // The height is cut from 440 to 400, and then the top has to move from 10 to 0 for the frame
    // to fit.
    QTest::newRow("taller than the screen")
        << QRect(0, 0, 640, 400) << QRect(10, 10, 620, 440) << QSize(300, 200) << QRect(10, 0, 620, 400);
    // The size fits, so only the position changes: 1024 - 600 = 424 and 768 - 400 = 368.
    QTest::newRow("past the bottom right")
        << QRect(0, 0, 1024, 768) << QRect(900, 700, 600, 400) << QSize(300, 200) << QRect(424, 368, 600, 400);
    QTest::newRow("second screen to the right")
        << QRect(1024, 0, 1280, 1024) << QRect(1100, 50, 1400, 1100) << QSize(300, 200) << QRect(1024, 0, 1280, 1024);
    QTest::newRow("left of and above the second screen")
        << QRect(1024, 0, 1280, 1024) << QRect(900, -30, 600, 400) << QSize(300, 200) << QRect(1024, 0, 600, 400);
    QTest::newRow("screen below, a panel on top")
        << QRect(0, 800, 1280, 776) << QRect(40, 700, 600, 900) << QSize(300, 200) << QRect(40, 800, 600, 776);
    // The minimum wins over the screen: the frame grows to 700 x 450 on a screen of 640 x 400. It
    // starts at the screen's top left, so the excess runs off to the right and below.
    QTest::newRow("needs more than the screen")
        << QRect(1024, 0, 640, 400) << QRect(1100, 20, 500, 300) << QSize(700, 450) << QRect(1024, 0, 700, 450);
  }
  void fittedFramesStayOnTheirScreen() {
    QFETCH(QRect, available);
    QFETCH(QRect, frame);
    QFETCH(QSize, minimum);
    QFETCH(QRect, fitted);
    QCOMPARE(vcl::fittedFrame(available, frame, minimum), fitted);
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
    // Both files must exist side by side, which takes a file system that tells case apart. The
    // spelling of the default extension itself goes before any other.
    row("as written first", {"song.MID", "song.mid"}, "song", "mid", "song.mid");
    // Neither file is spelled like the extension, so name order decides, and a capital M sorts
    // before a small one.
    row("then in name order", {"song.mId", "song.MiD"}, "song", "mid", "song.MiD");
    row("none: as written", {}, "song", "MID", "song.MID");
    row("a longer extension is another file", {"song.midi"}, "song", "MID", "song.MID");
    row("a name alone is no match", {"song"}, "song", "MID", "song.MID");
    row("a folder is no match", {"song.mid/"}, "song", "MID", "song.MID");
    row("other names' files", {"songs.mid", "son.mid"}, "song", "MID", "song.MID");
    // The typed name already ends in an extension, so nothing is added, even though song.wav.mid
    // exists.
    row("has an extension", {"song.wav.mid"}, "song.wav", "MID", "song.wav");
    row("no default extension", {"song.mid"}, "song", "", "song");
  }
  void typedNameGetsTheDefaultExtensionInAnyCase() {
    QFETCH(QStringList, files);
    QFETCH(QString, typed);
    QFETCH(QString, defaultExt);
    QFETCH(QString, expected);
    qep::test::TempDir dir;
    // The names are appended below without a separator, so this counts on path("") ending in one.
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

  void rightJustifiedLabelKeepsItsRightEdge() {
    QWidget parent;
    TLabel label(&parent);
    label.move(85, 2);
    QCOMPARE(label.size(), QSize(65, 17));
    label.setAlignmentName(QStringLiteral("taRightJustify"));
    label.setCaption(QStringLiteral("0"));
    const int right = label.geometry().right();
    // The label starts at x = 85 and is 65 wide, so its last column is 149. That column has to
    // stay put while the caption changes the width.
    QCOMPARE(right, 85 + 65 - 1);
    label.setCaption(QStringLiteral("180:0"));
    QCOMPARE(label.geometry().right(), right);
    // The longer caption must really have widened the label to the left. With its right edge at
    // 149, a left edge below 140 means more than ten pixels of width.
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
    // 80 ms is time for eight ticks at this interval, so a timer that had not gone to sleep would
    // show itself.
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

    // The timer has to be off first, so that enabling it below asks the timer source for a new
    // timer.
    timer.setEnabled(false);
    // A source that returns 0 stands for a system with no timer to give, which setEnabled(true)
    // reports by throwing.
    TTimer::setTimerSource([](QObject*, int) { return 0; });
    QString message;
    try {
      timer.setEnabled(true);
    } catch (const std::exception& e) {
      message = QString::fromUtf8(e.what());
    }
    // The normal source comes back before anything is checked. A failed QCOMPARE returns from the
    // slot at once and would leave timers refused for whatever runs next.
    TTimer::setTimerSource({});
    QCOMPARE(message, QStringLiteral("Not enough timers available"));
    // After the refusal the timer must not claim to be running, although it was asked to be
    // enabled.
    QVERIFY(!timer.Enabled());
  }
};

QEP_WINDOW_TEST_MAIN(TestComponents)
#include "test_components.moc"
