// The window on a 192-dpi screen: it scales as one (fonts, panel, tables, images by 2), so no
// label of the control panel is cut, and the images are drawn from their @2x variants.
// And the window on real X screens (a virtual display each): at 120 and 144 dpi on 1920x1080,
// and at 96 dpi on a 1366x768 laptop, it scales by the screen's own factor, opens within the
// screen and shows every control of its panel whole.
#include "app/dialog.h"
#include "app/highdpi.h"
#include "support/testwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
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

/// Fails with the widget's name unless its text fits its width.
void checkTextFits(const QWidget *widget, const QString &text)
{
    const QFontMetrics metrics(widget->font());
    const int needed = metrics.horizontalAdvance(text) + widget->contentsMargins().left() +
                       widget->contentsMargins().right();
    QVERIFY2(widget->width() >= needed, qPrintable(QString("%1 \"%2\": %3 < %4")
                                                       .arg(widget->objectName(), text)
                                                       .arg(widget->width())
                                                       .arg(needed)));
    QVERIFY2(widget->height() >= metrics.height(), qPrintable(widget->objectName()));
}

// The child's settings: the screen it runs on ("1920 1080 144").
const char kScreenVariable[] = "PORTOLAN_TEST_SCREEN";

} // namespace

class TestHighDpi : public QObject
{
    Q_OBJECT

private slots:
    void scalesByTwo();
    void panelLabelsFitTheirText();
    void imagesAreSharp();
    void onXScreen_data();
    void onXScreen();
};

/// Runs in a child process on the X screen that the parent started: the window as the program
/// opens it there.
class TestOnScreen : public QObject
{
    Q_OBJECT

public:
    TestOnScreen(QSize screen, int dpi) : m_screen(screen), m_dpi(dpi) {}

private slots:
    void scalesByTheScreensFactor();
    void windowLiesWithinTheScreen();
    void framesShowEveryEdge();

private:
    QSize m_screen;
    int m_dpi;
};

void TestOnScreen::scalesByTheScreensFactor()
{
    const QScreen *screen = qApp->primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), m_dpi / 96.0);
    QCOMPARE(screen->geometry().size(), m_screen * 96 / m_dpi);
}

void TestOnScreen::windowLiesWithinTheScreen()
{
    // As the program opens its window.
    auto w = makeTestWindow();
    w->fitInto(roomForNewWindow());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QRect available = w->screen()->availableGeometry();
    QVERIFY2(available.contains(w->frameGeometry()),
             qPrintable(QString("%1x%2 at %3,%4 on %5x%6")
                            .arg(w->frameGeometry().width())
                            .arg(w->frameGeometry().height())
                            .arg(w->frameGeometry().x())
                            .arg(w->frameGeometry().y())
                            .arg(available.width())
                            .arg(available.height())));
    QVERIFY(w->minimumWidth() <= available.width());
    QVERIFY(w->minimumHeight() <= available.height());
    // Where the usual window fits, it is the usual window.
    if (available.width() >= 1444 + 10 && available.height() >= 801 + 40) {
        QCOMPARE(w->size(), QSize(1444, 801));
        QCOMPARE(w->minimumSize(), QSize(1200, 800));
    }

    auto *scroll = w->findChild<QScrollArea *>();
    const QList<QWidget *> controls = w->ui->frame_2->findChildren<QWidget *>(
        QRegularExpression("^(label|comboBox|lineEdit|checkBox|pushButton)_"));
    QCOMPARE(controls.size(), 21);
    for (QWidget *control : controls) {
        if (scroll) {
            scroll->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
        }
        QVERIFY2(control->visibleRegion() == QRegion(control->rect()),
                 qPrintable(control->objectName() + " is not whole on screen"));
        if (auto *label = qobject_cast<QLabel *>(control))
            checkTextFits(label, label->text());
        if (auto *button = qobject_cast<QPushButton *>(control))
            checkTextFits(button, button->text());
    }
}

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
    for (const QLabel *label : labels)
        checkTextFits(label, label->text());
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

void TestOnScreen::framesShowEveryEdge()
{
    // At 1.5 a one-pixel edge that falls between two device pixels would vanish: each edge of
    // every styled frame shows in the window's picture, darker than the window around it.
    auto w = makeTestWindow();
    w->fitInto(roomForNewWindow());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QImage picture = w->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    const QColor window = w->palette().window().color();
    // Whether some device pixel of the logical pixel at `p` is clearly darker than the window.
    const auto edgeAt = [&](QPoint p) {
        for (int dy = 0; dy < qCeil(ratio); ++dy) {
            for (int dx = 0; dx < qCeil(ratio); ++dx) {
                const QPoint d(qFloor(p.x() * ratio) + dx, qFloor(p.y() * ratio) + dy);
                if (picture.rect().contains(d) &&
                    QColor(picture.pixel(d)).lightness() < window.lightness() - 20)
                    return true;
            }
        }
        return false;
    };
    for (const char *name : {"frame_2", "frame_3", "frame_4", "frame_7"}) {
        const auto *frame = w->findChild<QFrame *>(name);
        QVERIFY(frame);
        const QRect r(frame->mapTo(w.get(), QPoint(0, 0)), frame->size());
        const QPoint middle = r.center();
        const struct
        {
            const char *side;
            QPoint at;
        } edges[] = {{"top", {middle.x(), r.top()}},
                     {"bottom", {middle.x(), r.bottom()}},
                     {"left", {r.left(), middle.y()}},
                     {"right", {r.right(), middle.y()}}};
        for (const auto &edge : edges)
            QVERIFY2(edgeAt(edge.at),
                     qPrintable(QString("%1 has no %2 edge").arg(name, edge.side)));
    }
}

void TestHighDpi::onXScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("dpi");
    QTest::newRow("1920x1080 at 120 dpi") << QSize(1920, 1080) << 120;
    QTest::newRow("1920x1080 at 144 dpi") << QSize(1920, 1080) << 144;
    QTest::newRow("1366x768 at 96 dpi") << QSize(1366, 768) << 96;
}

void TestHighDpi::onXScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, dpi);
#ifdef Q_OS_WIN
    QSKIP("The program is started on an X server, which only the Linux build uses");
#endif
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString xprop = QStandardPaths::findExecutable("xprop");
    QVERIFY2(!xvfb.isEmpty() && !xprop.isEmpty(), "Xvfb and xprop are needed (scripts/setup)");

    // The server tells its display number on its standard output; -noreset keeps the root
    // window's resources when the last client leaves.
    QProcess server;
    server.start(xvfb,
                 {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-dpi", QString::number(dpi),
                  "-screen", "0", QString("%1x%2x24").arg(screen.width()).arg(screen.height())});
    QVERIFY(server.waitForStarted());
    QByteArray number;
    for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    QVERIFY2(number.contains('\n'), "the virtual display did not start");
    const QString display = ":" + QString::fromLatin1(number.trimmed());

    // A desktop session tells programs its dots per inch through Xft.dpi.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    QProcess resources;
    resources.setProcessEnvironment(env);
    resources.start(xprop, {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                            QString("Xft.dpi:\t%1\n").arg(dpi)});
    QVERIFY(resources.waitForFinished(10000));
    QCOMPARE(resources.exitCode(), 0);

    env.insert("QT_QPA_PLATFORM", "xcb");
    // Drawn by the processor, as the program draws itself (its main() sets the same): the
    // system's OpenGL driver is not loaded.
    env.insert("QT_XCB_GL_INTEGRATION", "none");
    env.remove("QT_FONT_DPI");
    env.insert(kScreenVariable,
               QString("%1 %2 %3").arg(screen.width()).arg(screen.height()).arg(dpi));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    server.terminate();
    server.waitForFinished(5000);
    QVERIFY2(finished, qPrintable(output));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output));
}

int main(int argc, char *argv[])
{
    enableHighDpiScaling();
    const QStringList screen = qEnvironmentVariable(kScreenVariable).split(' ');
    if (screen.size() == 3) {
        // The child on an X screen.
        QApplication app(argc, argv);
        TestOnScreen test(QSize(screen[0].toInt(), screen[1].toInt()), screen[2].toInt());
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&test, argc, argv);
    }
    // A screen of 192 dots per inch, as a high-density display reports it.
    qputenv("QT_FONT_DPI", "192");
    QApplication app(argc, argv);
    TestHighDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hidpi.moc"
