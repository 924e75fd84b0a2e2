// The control panel's traps: Enter in a field never opens, closes or sends anything, and the
// lists of the panel's boxes keep the item under the mouse readable.
#include "app/dialog.h"
#include "serial/platform/linuxplatform.h"
#include "support/commandcells.h"
#include "support/modalcatcher.h"
#include "support/ptydevice.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/portpanel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

double luminance(QRgb rgb)
{
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

/// The contrast between the commonest colour of `rect` (the background) and the colour that
/// stands out most from it (the text): 1 when nothing can be read, 21 for black on white.
double textContrast(const QImage &image, QRect rect)
{
    rect &= image.rect();
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const double lb = luminance(background);
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        best = std::max(best, (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05));
    }
    return best;
}

/// A list of COM names, as the registry gives them: every port there is, none typed.
class ComNameList : public FixedPortList
{
public:
    ComNameList() : FixedPortList({"COM1", "COM3"}) {}
    bool takesTypedNames() const override { return false; }
};

} // namespace

class TestPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void enterInAField_data();
    void enterInAField();
    void hoveredListItemIsReadable_data();
    void hoveredListItemIsReadable();
    void portBoxTakesTypedNames_data();
    void portBoxTakesTypedNames();
};

void TestPanel::enterInAField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("portOpen");
    for (const char *field :
         {"lineEdit_SBytes", "lineEdit_CycleTime", "lineEdit_StepValue", "comboBox_Comm"}) {
        QTest::addRow("%s, port closed", field) << field << false;
        if (qstrcmp(field, "comboBox_Comm") != 0) // the open port disables its box
            QTest::addRow("%s, port open", field) << field << true;
    }
}

void TestPanel::enterInAField()
{
    QFETCH(QString, field);
    QFETCH(bool, portOpen);
    PtyDevice device;
    QVERIFY(device.isOpen());
    auto w = makeTestWindow();
    ModalCatcher boxes;
    w->part<ui::CommandTable>().fillRow({"read", "01", "03", "00 00 00 01"}, 0);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->ui->comboBox_Comm->setEditText(device.slavePath());
    if (portOpen) {
        w->ui->pushButton_OpenCom->click();
        QVERIFY(w->part<ui::PortPanel>().isOpen());
    }
    // A row's Send button that was clicked must not become what Enter presses.
    QVERIFY(clickSendButton(w->ui->tableWidget_Register, 0));
    if (portOpen)
        QVERIFY(!device.read(10, 2000).isEmpty()); // the click's own frame
    boxes.clear(); // with the port closed, the click said so in a box
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QWidget *target = w->findChild<QWidget *>(field);
    QVERIFY(target);
    if (auto *box = qobject_cast<QComboBox *>(target))
        target = box->lineEdit();
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(target, key);
        QTest::qWait(20);
        QCOMPARE(w->part<ui::PortPanel>().isOpen(), portOpen);
        QCOMPARE(w->ui->pushButton_OpenCom->text(),
                 QString(portOpen ? "Close Com Port" : "Open Com Port"));
        QCOMPARE(device.read(1, 50), QByteArray()); // nothing sent
        QCOMPARE(boxes.texts(), QStringList());
    }
    QVERIFY(w->isVisible());
}

void TestPanel::hoveredListItemIsReadable_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("Baudrate") << "comboBox_Baudrate";
    QTest::newRow("Parity") << "comboBox_Parity";
    QTest::newRow("Com Port") << "comboBox_Comm";
}

void TestPanel::hoveredListItemIsReadable()
{
    QFETCH(QString, box);
    auto w = makeTestWindow({"ttyS0", "ttyS1", "ttyUSB0"});
    w->part<ui::PortPanel>().refreshPortList();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto *combo = w->findChild<QComboBox *>(box);
    QVERIFY(combo && combo->count() >= 3);
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QTRY_VERIFY(view->isVisible());

    const int hovered = 1;
    const QRect rect = view->visualRect(view->model()->index(hovered, 0));
    QMouseEvent move(QEvent::MouseMove, rect.center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QCOMPARE(view->currentIndex().row(), hovered);
    const QImage image = view->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const auto inPixels = [dpr](const QRect &r) {
        // The middle of the item, where its text is; not the frame a style draws around it.
        const QRect p = QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toRect();
        return p.adjusted(4, p.height() / 4, -4, -p.height() / 4);
    };
    const double hoveredContrast = textContrast(image, inPixels(rect));
    const double plainContrast =
        textContrast(image, inPixels(view->visualRect(view->model()->index(0, 0))));
    QVERIFY2(hoveredContrast >= 4.5, qPrintable(QString::number(hoveredContrast)));
    QVERIFY2(plainContrast >= 4.5, qPrintable(QString::number(plainContrast)));
    combo->hidePopup();
}

void TestPanel::portBoxTakesTypedNames_data()
{
    QTest::addColumn<bool>("comNames");
    QTest::newRow("device paths") << false;
    QTest::newRow("COM names") << true;
}

void TestPanel::portBoxTakesTypedNames()
{
    // Device paths can be typed into the port box; COM names are only chosen from the list.
    QFETCH(bool, comNames);
    QTemporaryDir folder;
    std::unique_ptr<PortList> list;
    if (comNames)
        list = std::make_unique<ComNameList>();
    else
        list = std::make_unique<LinuxPortList>(folder.path());
    TestDialog w(std::move(list));
    w.part<ui::PortPanel>().refreshPortList();
    QComboBox *box = w.ui->comboBox_Comm;
    QCOMPARE(box->isEditable(), !comNames);
    QCOMPARE(box->lineEdit() != nullptr, !comNames);
    if (comNames) {
        QCOMPARE(box->currentText(), QString("COM1"));
        box->setCurrentIndex(1);
        QCOMPARE(box->currentText(), QString("COM3"));
    }
}

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
