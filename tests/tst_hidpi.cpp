// The window on a 192-dpi screen: it scales as one (fonts, panel, tables, images by 2), so no
// label of the control panel is cut, and the images are drawn from their @2x variants.
#include "app/dialog.h"
#include "app/highdpi.h"
#include "forms/ui_dialog.h"
#include "support/testwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QtTest>

namespace {

/// Whether `needle`'s opaque pixels appear, unchanged, somewhere in `haystack`.
bool containsOpaquePixels(const QImage &haystack, const QImage &needle)
{
    const QImage hay = haystack.convertToFormat(QImage::Format_ARGB32);
    const QImage pin = needle.convertToFormat(QImage::Format_ARGB32);
    const auto close = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 &&
               qAbs(qBlue(a) - qBlue(b)) <= 2;
    };
    for (int oy = 0; oy + pin.height() <= hay.height(); ++oy) {
        for (int ox = 0; ox + pin.width() <= hay.width(); ++ox) {
            bool all = true;
            for (int y = 0; y < pin.height() && all; ++y)
                for (int x = 0; x < pin.width() && all; ++x)
                    if (qAlpha(pin.pixel(x, y)) == 255)
                        all = close(pin.pixel(x, y), hay.pixel(ox + x, oy + y));
            if (all)
                return true;
        }
    }
    return false;
}

} // namespace

class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void scalesByTwo();
    void panelLabelsFitTheirText();
    void imagesAreSharp();
};

void TestHighDpi::scalesByTwo()
{
    QCOMPARE(qApp->primaryScreen()->devicePixelRatio(), 2.0);
    QCOMPARE(qRound(qApp->primaryScreen()->logicalDotsPerInch()), 96);
}

void TestHighDpi::panelLabelsFitTheirText()
{
    auto w = makeTestWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QList<QLabel *> labels = w->ui->frame_2->findChildren<QLabel *>();
    QVERIFY(labels.size() >= 7);
    for (const QLabel *label : labels) {
        const QFontMetrics metrics(label->font());
        const int needed = metrics.horizontalAdvance(label->text()) +
                           label->contentsMargins().left() + label->contentsMargins().right();
        QVERIFY2(label->width() >= needed, qPrintable(QString("%1 \"%2\": %3 < %4")
                                                          .arg(label->objectName(), label->text())
                                                          .arg(label->width())
                                                          .arg(needed)));
        QVERIFY2(label->height() >= metrics.height(), qPrintable(label->objectName()));
    }
}

void TestHighDpi::imagesAreSharp()
{
    auto w = makeTestWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The CRC box draws its indicator from the style sheet's image.
    QCheckBox *crc = w->ui->checkBox_CRC_EN;
    QVERIFY(crc->isChecked());
    const QImage drawn = crc->grab().toImage();
    QCOMPARE(drawn.devicePixelRatio(), 2.0);
    const QImage sharp(":/Image/Checkbox_check@2x.png");
    QCOMPARE(sharp.size(), QSize(52, 52));
    QVERIFY2(containsOpaquePixels(drawn, sharp), "the indicator is not the @2x image");

    // Icons pick their @2x file too.
    const QPixmap send = QIcon(":/Image/Send.png").pixmap(QSize(24, 24));
    QCOMPARE(send.devicePixelRatio(), 2.0);
    QCOMPARE(send.size(), QSize(48, 48));
}

int main(int argc, char *argv[])
{
    // A screen of 192 dots per inch, as a high-density display reports it.
    qputenv("QT_FONT_DPI", "192");
    enableHighDpiScaling();
    QApplication app(argc, argv);
    TestHighDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
