// The main window as it stands after construction, the shared message box and the close
// confirmation.

#include "app/dialog.h"
#include "forms/ui_directeditor.h"
#include "forms/unitlineedit.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "support/modalcatcher.h"
#ifndef Q_OS_WIN
#include "support/ptydevice.h"
#endif
#include "support/testwindow.h"
#include "table/directeditor.h"
#include "ui/filedialogs.h"
#include "ui/portpanel.h"
#include "ui/rowmenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QIntValidator>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

namespace {

/// The object names of the window's widgets, sorted; not those of the toolkit's own parts.
QStringList objectNames(const QWidget *window)
{
    // Unnamed widgets are left out as well, because an empty string could not tell one from
    // another in a comparison.
    QStringList names;
    for (const QWidget *child : window->findChildren<QWidget *>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith("qt_"))
            names << child->objectName();
    // Moving the panel into a scroll area changes the order in which findChildren meets the
    // widgets. Sorting leaves only added, lost or renamed widgets to show as a difference.
    names.sort();
    return names;
}

/// Every control of the panel is whole on screen, or once the panel is scrolled to it.
void checkPanelReachable(TestDialog &w, QScrollArea *scroll)
{
    // The search goes through every level below frame_2. The pattern wants one of the five
    // prefixes and an underscore at the start of the name, so plain containers such as frames stay
    // out. A failed check in here returns from this helper only: the calling test counts as failed
    // but runs on to its next line.
    const QList<QWidget *> controls = w.ui->frame_2->findChildren<QWidget *>(
        QRegularExpression("^(label|comboBox|lineEdit|checkBox|pushButton)_"));
    // The exact count keeps the loop from passing on too few controls, for instance after a rename
    // that no longer fits the pattern. Whoever adds or removes a panel control has to change it.
    QCOMPARE(controls.size(), 21);
    for (QWidget *control : controls) {
        // Margins of 0 scroll just as far as the control needs. The events are processed so that
        // the move has taken effect before the visible region is read.
        if (scroll) {
            scroll->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
        }
        // Needed for the failure text alone; the check itself compares whole regions, because a
        // bounding rectangle would hide a hole in the middle.
        const QRect seen = control->visibleRegion().boundingRect();
        // The visible region lacks what a parent clips or another widget covers, and is empty for
        // a hidden control. Only a control shown whole equals its full rectangle.
        QVERIFY2(control->visibleRegion() == QRegion(control->rect()),
                 qPrintable(QString("%1 (%2x%3) shows %4x%5 at %6,%7")
                                .arg(control->objectName())
                                .arg(control->width())
                                .arg(control->height())
                                .arg(seen.width())
                                .arg(seen.height())
                                .arg(seen.x())
                                .arg(seen.y())));
        // The control's own coordinates start at 0,0, so they are mapped to the window first. This
        // works at any nesting depth, with the scroll area in between or not.
        const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
        QVERIFY2(w.rect().contains(inWindow), qPrintable(control->objectName()));
    }
}

} // namespace

// Qt Test calls each private slot by itself. A slot ending in _data fills a table, and the slot of
// the same name without the ending then runs once per row, reading the row with QFETCH. The tests
// that need a main window each build their own, so no test depends on what an earlier one left
// behind.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. With this attribute Qt draws its dialogs as widgets of
    // this process, where test code can reach them; a native dialog would be out of its reach.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }

    void startsWithTitleSizesAndFlags()
    {
        auto w = makeTestWindow();
        QCOMPARE(w->windowTitle(), QString("Portolan V1.123"));
        QCOMPARE(w->size(), QSize(1444, 801));
        // The least height is one pixel under the starting height of 801, so at the start the
        // window has almost no room to shrink vertically.
        QCOMPARE(w->minimumSize(), QSize(1200, 800));
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        // windowType() gives the type bits without the hint bits tested above, so it can be
        // compared as a whole.
        QCOMPARE(w->windowType(), Qt::Dialog);
        QCOMPARE(w->part<ui::FileDialogs>().lastPath, QCoreApplication::applicationDirPath());
        QVERIFY(!w->part<ui::PortPanel>().isOpen());
        // Together with the next line this asks for an empty string that is not null; QString
        // tells the two apart in isNull() only.
        QVERIFY(!w->part<ui::PortPanel>().portName().isNull());
        QVERIFY(w->part<ui::PortPanel>().portName().isEmpty());
    }

    void controlPanelKeepsItsWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("minimum") << 1200;
        QTest::newRow("initial") << 1444;
        QTest::newRow("wide") << 1900;
    }

    void controlPanelKeepsItsWidth()
    {
        QFETCH(int, windowWidth);
        auto w = makeTestWindow();
        // All the widths are at or above the minimum of 1200, and 801 is above the minimum height
        // of 800, so no row is held back by the window's limits.
        w->resize(windowWidth, 801);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The panel is 292 wide in every row, so extra width has to go elsewhere. The check below
        // allows 60 pixels for whatever is not table frame: at 1200 it wants frame_4 wider than
        // 1200 - 292 - 60 = 848.
        QCOMPARE(w->ui->frame_2->width(), 292);
        // The tables take the rest of the width.
        QVERIFY2(w->ui->frame_4->width() > windowWidth - 292 - 60,
                 qPrintable(QString::number(w->ui->frame_4->width())));
    }

    // In each row the size is the smaller of the room and 1444x801, taken separately for width and
    // height, and the minimum is the smaller of the room and 1200x800. A room of 1300x1000 thus
    // gives a window of 1300x801 with a minimum of 1200x800.
    void fitsTheRoom_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("large screen")
            << QSize(1910, 1040) << QSize(1444, 801) << QSize(1200, 800) << false;
        QTest::newRow("exactly the window")
            << QSize(1444, 801) << QSize(1444, 801) << QSize(1200, 800) << false;
        // The least height of the panel's controls is about 620 pixels.
        QTest::newRow("1366x768 laptop")
            << QSize(1356, 728) << QSize(1356, 728) << QSize(1200, 728) << false;
        QTest::newRow("1920x1080 at 150%")
            << QSize(1270, 680) << QSize(1270, 680) << QSize(1200, 680) << false;
        QTest::newRow("short only")
            << QSize(1900, 790) << QSize(1444, 790) << QSize(1200, 790) << false;
        QTest::newRow("narrow only")
            << QSize(1300, 1000) << QSize(1300, 801) << QSize(1200, 800) << false;
        // The one row whose height, 560, is under the height the controls need, so the one that
        // expects a scroll area.
        QTest::newRow("shorter than the panel")
            << QSize(1300, 560) << QSize(1300, 560) << QSize(1200, 560) << true;
    }

    void fitsTheRoom()
    {
        QFETCH(QSize, room);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(bool, scrolls);
        auto w = makeTestWindow();
        // Taken before fitInto(), which may put a scroll area into the window.
        const QStringList namesBefore = objectNames(w.get());
        w->fitInto(room);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), size);
        QCOMPARE(w->minimumSize(), minimum);
        // Null when the panel was not wrapped, and checkPanelReachable() then does no scrolling.
        // Item views such as tables derive from QAbstractScrollArea, not QScrollArea, so they are
        // not found here.
        auto *scroll = w->findChild<QScrollArea *>();
        QCOMPARE(scroll != nullptr, scrolls);
        // Every widget keeps its name; a scroll area is the one widget added.
        QStringList namesAfter = objectNames(w.get());
        // removeOne() returns false when the name is not in the list. Since objectNames() skips
        // empty names, this also demands that the scroll area has a name of its own.
        if (scroll)
            QVERIFY(namesAfter.removeOne(scroll->objectName()));
        QCOMPARE(namesAfter, namesBefore);
        QCOMPARE(w->ui->frame_2->width(), 292);
        checkPanelReachable(*w, scroll);

        // At its least size too.
        w->resize(w->minimumSize());
        // The window system may apply a resize later, so the size is polled rather than compared
        // at once.
        QTRY_COMPARE(w->size(), minimum);
        checkPanelReachable(*w, scroll);
    }

    // All three rooms are narrower than the usual least width of 1200, so here the minimum has to
    // give way in width too.
    void narrowerThanTheTables_data()
    {
        QTest::addColumn<QSize>("room");
        QTest::newRow("1366x768 at 125%") << QSize(1083, 574);
        QTest::newRow("1920x1080 at 175%") << QSize(1087, 577);
        QTest::newRow("tables half as wide") << QSize(750, 700);
    }

    void narrowerThanTheTables()
    {
        QFETCH(QSize, room);
        auto w = makeTestWindow();
        w->fitInto(room);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->size(), room);
        // Size and minimum are both the room: the window fills it and cannot be made smaller.
        QCOMPARE(w->minimumSize(), room);
        QCOMPARE(w->ui->frame_2->width(), 292);
        checkPanelReachable(*w, w->findChild<QScrollArea *>());
        // The tables narrow with their frames and scroll sideways; none is cut by its frame.
        for (QWidget *table : {static_cast<QWidget *>(w->ui->tableWidget_Register),
                               static_cast<QWidget *>(w->ui->tableWidget_Message)}) {
            // Climbs from the table to the window. A widget's geometry is given in its parent's
            // coordinates, so each step asks whether the parent holds the child whole; checking
            // the table against the window alone would miss a cut by a frame in between.
            for (const QWidget *inner = table; inner != w.get(); inner = inner->parentWidget())
                QVERIFY2(inner->parentWidget()->rect().contains(inner->geometry()),
                         qPrintable(inner->objectName()));
        }
    }

    void narrowerThanThePanel()
    {
        // The panel keeps its width: the window keeps room for it and for the tables' frames.
        auto w = makeTestWindow();
        // Deliberately too small: 300 pixels cannot hold the panel's 292 together with the tables'
        // frames.
        w->fitInto(QSize(300, 300));
        // The layout's own minimum is the floor here. It depends on style and font, so the test
        // gives a range and not an exact number.
        const QSize least = w->layout()->minimumSize();
        QVERIFY2(least.width() > 300 && least.width() < 500,
                 qPrintable(QString::number(least.width())));
        // expandedTo() takes the larger value in each direction: the width is the layout's, while
        // the height is 300 unless the layout needs more.
        QCOMPARE(w->size(), least.expandedTo(QSize(300, 300)));
        QCOMPARE(w->minimumSize(), w->size());
        // A minimum width of the table's own would raise the layout's minimum, and the window
        // could not get this narrow.
        QCOMPARE(w->ui->tableWidget_Register->minimumWidth(), 0);
    }

    void settingsBoxesStartWithTheirDefaults()
    {
        auto w = makeTestWindow();
        QComboBox *baud = w->ui->comboBox_Baudrate;
        QCOMPARE(baud->count(), 10);
        // The index and the text are checked separately, so a rate inserted before 115200 shows up
        // even if the selected text stays right. The first and last entries below pin both ends of
        // the list.
        QCOMPARE(baud->currentIndex(), 4);
        QCOMPARE(baud->currentText(), QString("115200"));
        QCOMPARE(baud->itemText(0), QString("9600"));
        QCOMPARE(baud->itemText(9), QString("1382400"));
        QCOMPARE(w->ui->comboBox_Parity->count(), 3);
        QCOMPARE(w->ui->comboBox_Parity->currentText(), QString("None"));
        QCOMPARE(w->ui->comboBox_Parity->itemText(2), QString("Odd"));
        QVERIFY(w->ui->checkBox_CRC_EN->isChecked());
        QCOMPARE(w->ui->lineEdit_SBytes->text(), QString("0x5A,0xA5"));
        QCOMPARE(w->ui->lineEdit_CycleTime->text(), QString("1000"));
        QCOMPARE(w->ui->lineEdit_StepValue->text(), QString("1000"));
        QCOMPARE(w->ui->pushButton_OpenCom->text(), QString("Open Com Port"));
        QCOMPARE(w->ui->pushButton_Start_Loop->text(), QString("Start Loop"));
        QCOMPARE(w->ui->label_11->text(), QString("  Message"));
        QCOMPARE(w->ui->label_CycleTime->text(), QString("Circle Delay:"));
    }

    void portBoxFillsAboutOneSecondAfterStart()
    {
        // The clock starts before the window, so it never shows less than the scan timer has
        // run; the timer may fire up to 5% early.
        QElapsedTimer clock;
        // Started ahead of the window because both limits of 950 below are measured from here:
        // 1000 ms less the 5% a timer may be early.
        clock.start();
        auto w = makeTestWindow({"/dev/ttyUSB0", "/dev/ttyUSB1"});
        QCOMPARE(w->ui->comboBox_Comm->count(), 0);
        const QTimer *scan = w->part<ui::PortPanel>().scanTimer();
        QVERIFY(scan->isActive());
        QCOMPARE(scan->interval(), 1000);
        // Still empty while the first scan is not due: judged only while that is sure, so a
        // machine that runs the test late cannot fail it.
        QTest::qWait(700);
        // The count is judged if the timer is still running or fewer than 950 ms have passed,
        // since either one proves the scan was not due. On a machine so slow that neither holds,
        // the box may rightly be full and nothing is compared.
        const int shown = w->ui->comboBox_Comm->count();
        if (scan->isActive() || clock.elapsed() < 950)
            QCOMPARE(shown, 0);
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->comboBox_Comm->count(), 2, 10000);
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w->ui->comboBox_Comm->currentText(), QString("/dev/ttyUSB0"));
        // The timer has stopped after filling the box, so the scan does not repeat by itself.
        QVERIFY(!w->part<ui::PortPanel>().scanTimer()->isActive());
    }

    // The fields are typed into key by key, and a refused key leaves the text as it was. From "-5"
    // the minus is dropped because the range starts at 0, and the 5 stays; from "1a2b" the digits
    // 1 and 2 stay.
    void timingFieldsShareOneValidator_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << "0"
                              << "0";
        QTest::newRow("upper bound") << "10000"
                                     << "10000";
        QTest::newRow("minus refused") << "-5"
                                       << "5";
        QTest::newRow("letters refused") << "1a2b"
                                         << "12";
    }

    void timingFieldsShareOneValidator()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto w = makeTestWindow();
        auto *cycle = qobject_cast<const QIntValidator *>(w->ui->lineEdit_CycleTime->validator());
        QVERIFY(cycle);
        // Compares pointers: both fields hold the same validator object, so a change of its range
        // reaches both.
        QCOMPARE(cycle, w->ui->lineEdit_StepValue->validator());
        QCOMPARE(cycle->bottom(), 0);
        QCOMPARE(cycle->top(), 10000);
        for (QLineEdit *field : {static_cast<QLineEdit *>(w->ui->lineEdit_CycleTime),
                                 static_cast<QLineEdit *>(w->ui->lineEdit_StepValue)}) {
            // The fields start with 1000, and without clearing them the typed keys would be added
            // to that.
            field->clear();
            QTest::keyClicks(field, typed);
            QCOMPARE(field->text(), shown);
        }
        // validate() takes the text and the cursor position by reference, so both have to be
        // variables.
        int pos = 0;
        QString big = "10001";
        // Asks only that 10001 is not acceptable; either of the validator's other two answers
        // passes.
        QVERIFY(cycle->validate(big, pos) != QValidator::Acceptable);
    }

    void timingFieldsReserveRoomForTheirUnit()
    {
        auto w = makeTestWindow();
        for (UnitLineEdit *field : {w->ui->lineEdit_CycleTime, w->ui->lineEdit_StepValue}) {
            // Measured with the field's own font, because the width of the unit differs between
            // systems.
            const int unitWidth = QFontMetrics(field->font()).horizontalAdvance("ms");
            QCOMPARE(field->unitLabel->text(), QString("ms"));
            // The right margin is the unit's width plus 13, which keeps typed text from running
            // under the unit.
            QCOMPARE(field->textMargins(), QMargins(0, 0, unitWidth + 13, 0));
            QCOMPARE(field->unitLabel->width(), unitWidth);
        }
    }

    void unitLineEditSetUnit()
    {
        UnitLineEdit edit;
        QCOMPARE(edit.unitLabel->text(), QString());
        QCOMPARE(edit.textMargins(), QMargins());
        // An empty unit changes nothing, both here before any unit is set and below after "ms",
        // where label and margins stay as they were.
        edit.setUnit("");
        QCOMPARE(edit.textMargins(), QMargins());
        edit.setUnit("ms");
        const QMargins afterMs = edit.textMargins();
        QVERIFY(afterMs.right() > 13);
        edit.setUnit("");
        QCOMPARE(edit.unitLabel->text(), QString("ms"));
        QCOMPARE(edit.textMargins(), afterMs);
        // The margin is worked out anew from the new unit, not added to the one for "ms".
        edit.setUnit("bit/s");
        QCOMPARE(edit.textMargins().right(),
                 QFontMetrics(edit.font()).horizontalAdvance("bit/s") + 13);
    }

    void editorIsCreatedHidden()
    {
        auto w = makeTestWindow();
        QVERIFY(w->part<ui::RowMenu>().editor());
        QVERIFY(!w->part<ui::RowMenu>().editor()->isVisible());
        // Without a parent the editor is a window of its own, and deleting the main window does
        // not delete it through Qt's object tree.
        QVERIFY(!w->part<ui::RowMenu>().editor()->parent());
        QCOMPARE(w->part<ui::RowMenu>().editor()->size(), QSize(537, 315));
        QCOMPARE(w->part<ui::RowMenu>().editor()->ui->comboBox->itemText(1), QString("string"));
        QCOMPARE(w->part<ui::RowMenu>().editor()->ui->comboBox_2->count(), 3);
        QCOMPARE(w->part<ui::RowMenu>().editor()->ui->lineEdit_Data->geometry(),
                 QRect(90, 160, 341, 31));
    }

    void enterPressesNoButton_data()
    {
        // Each push button of the panel, and the unit beside a timing field, which is one too.
        QTest::addColumn<QString>("button");
        for (const char *name :
             {"pushButton_OpenCom", "pushButton_LoadCommand", "pushButton_SaveCommand",
              "pushButton_SendAll", "pushButton_ClearMessage", "pushButton_SaveMessage",
              "pushButton_Start_Loop", "lineEdit_CycleTime", "lineEdit_StepValue"})
            QTest::newRow(name) << QString(name);
    }

    void enterPressesNoButton()
    {
        QFETCH(QString, button);
        auto w = makeTestWindow();
        FileChoices files; // a wrong press of a file button is cancelled, not left waiting
        w->setSaveFileChooser(files.chooser());
        w->setOpenFileChooser(files.chooser());
        ModalCatcher boxes; // and one that shows a box is answered
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QPushButton *target = w->findChild<QPushButton *>(button);
        // A timing field's name finds no QPushButton, so the target is null until the field's unit
        // takes its place.
        if (auto *field = w->findChild<UnitLineEdit *>(button))
            target = field->unitLabel;
        QVERIFY(target);
        QSignalSpy clicks(target, &QAbstractButton::clicked);
        // A focused push button with autoDefault on, as Qt has it inside a QDialog, takes Return
        // and Enter as a click. The focus is therefore needed for the test to mean anything.
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        // Qt has separate codes for the main key, Key_Return, and the keypad's, Key_Enter.
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QCOMPARE(clicks.count(), 0);
        // The spy watches the target alone. A key passed on to another button could still show
        // here, as a file question or a message box.
        QCOMPARE(files.asked.size(), 0);
        QCOMPARE(boxes.count(), 0);
    }

    void keysAfterAClick_data()
    {
        QTest::addColumn<QString>("button");
#ifndef Q_OS_WIN // a pty plays the port
        QTest::newRow("Open Com Port") << "pushButton_OpenCom";
#endif
        QTest::newRow("Save Message") << "pushButton_SaveMessage";
    }

    /// A click leaves the focus on the button: Enter then presses nothing, Space presses it.
    void keysAfterAClick()
    {
        QFETCH(QString, button);
#ifdef Q_OS_WIN
        auto w = makeTestWindow();
#else
        // Created before the window and so destroyed after it: the device is still there when the
        // window goes.
        PtyDevice device;
        QVERIFY(device.isOpen());
        auto w = makeTestWindow({device.slavePath()});
#endif
        // Called directly so that the test need not wait for the scan timer.
        w->part<ui::PortPanel>().refreshPortList();
        FileChoices files; // every save is cancelled
        w->setSaveFileChooser(files.chooser());
        ModalCatcher boxes;
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto *target = w->findChild<QPushButton *>(button);
        QVERIFY(target);
        // What the presses did: the port opened and closed by turns, or the save dialog opened.
        const auto presses = [&] {
            // For the port this reads a state, not a count: open means 1, closed means 2. It is
            // meaningful only after the first click, as a port never opened would read 2 as well.
            return button == "pushButton_OpenCom" ? (w->part<ui::PortPanel>().isOpen() ? 1 : 2)
                                                  : int(files.asked.size());
        };

        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), target);
        QCOMPARE(presses(), 1);
        // Checked after each key: two presses of Open Com Port would leave the port open again.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Sent to whatever has the focus, as a real key press would be, and not to the button
            // by name.
            QTest::keyClick(QApplication::focusWidget(), key);
            QCOMPARE(presses(), 1);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(presses(), 2);
        // Comparing the texts and not the number makes a failure print what the unexpected box
        // said.
        QCOMPARE(boxes.texts(), QStringList());
    }

    void showMessageShowsOneBoxWithOk()
    {
        auto w = makeTestWindow();
        w->show();
        // Set up before the call, so that it is in place when the box opens.
        ModalCatcher boxes;
        w->showMessage("Has reached the top!");
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QString("Message"));
        QCOMPARE(boxes.last().text, QString("Has reached the top!"));
        QCOMPARE(boxes.last().buttons, QStringList{"OK"});
        QVERIFY(boxes.last().hasParent);
    }

    // The answers are given in order, one per box, so their number is also the number of boxes
    // expected. A first "no" ends the matter after one box; after a "yes" the second box asks
    // about saving.
    void closeConfirmation_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("saveDialogs");
        QTest::newRow("no keeps the window") << QList<int>{QMessageBox::No} << false << 0;
        QTest::newRow("yes then no closes without saving")
            << QList<int>{QMessageBox::Yes, QMessageBox::No} << true << 0;
        QTest::newRow("yes then yes saves, cancelled save still closes")
            << QList<int>{QMessageBox::Yes, QMessageBox::Yes} << true << 1;
    }

    void closeConfirmation()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, closes);
        QFETCH(int, saveDialogs);
        auto w = makeTestWindow();
        int asked = 0;
        w->setSaveFileChooser([&](const QString &, const QString &, const QString &) {
            ++asked;
            return QString(); // the user cancels the file choice
        });
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        ModalCatcher boxes;
        // Queued before close(), because the boxes open and are answered inside that call.
        for (int a : answers)
            boxes.queueAnswer(static_cast<QMessageBox::StandardButton>(a));
        // close() returns false when the window refuses the close event, and the window then stays
        // visible.
        const bool closed = w->close();
        QCOMPARE(closed, closes);
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(asked, saveDialogs);
        QCOMPARE(boxes.count(), answers.size());
        QCOMPARE(boxes.boxes().first().text, QString("Do you want to quit?"));
        QCOMPARE(boxes.boxes().first().title, QString("Message"));
        QCOMPARE(boxes.boxes().first().buttons, (QStringList{"&Yes", "&No"}));
        // The quit question has no parent window, unlike the box of showMessage().
        QVERIFY(!boxes.boxes().first().hasParent);
        // With one answer the last box is the quit question itself, already checked.
        if (answers.size() > 1)
            QCOMPARE(boxes.last().text, QString("Do you want to save your command?"));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
