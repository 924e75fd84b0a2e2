// Saving the command table to a command file and loading it back, through the window's
// buttons: the lines written, the table a load fills, what the window tells, and saves that
// fail. What a file gives (its rows, its errors and notices) is the loader's, tested with it in
// tst_commandfile.

#include "app/dialog.h"
#include "serial/platform/devicewatch.h"
#include "serial/platform/portlist.h"
#include "support/commandcells.h"
#include "support/encodingtable.h"
#include "support/filesizelimit.h"
#include "support/modalcatcher.h"
#include "support/pathnode.h"
#include "support/testwindow.h"
#include "ui/commandtable.h"
#include "ui/filedialogs.h"
#include "ui/messagelogview.h"

#include <QCryptographicHash>
#include <QMessageBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// Name, Order, Addr, Data and CRC of a command row.
QStringList rowCells(const QTableWidget *table, int row)
{
    return {cellText(table, row, 0), cellText(table, row, 2), cellText(table, row, 3),
            cellText(table, row, 4), cellText(table, row, 5)};
}

/// Types a row as the user would: each cell edit runs the table's CRC recomputation.
void typeRow(TestDialog &w, int row, const QString &name, const QString &order, const QString &addr,
             const QString &data)
{
    QTableWidget *table = w.ui->tableWidget_Register;
    table->setCurrentCell(row, 0);
    table->item(row, 0)->setText(name);
    table->item(row, 2)->setText(order);
    table->item(row, 3)->setText(addr);
    table->item(row, 4)->setText(data);
}

bool selectChecked(TestDialog &w, int row)
{
    return w.part<ui::CommandTable>().isChecked(row);
}

/// Line `i` of a command file that goes through the ways a line becomes cells: delay rows, CR LF,
/// odd Data, remarks, a "/" in the command, a blank command, long Data, no name.
QByteArray variedCommandLine(int i)
{
    const QByteArray n = QByteArray::number(i);
    const QByteArray digits = QByteArray::number(quint64(i) * 2654435761u % 0xFFFFFFFFu, 16);
    switch (i % 8) {
    case 0:
        return "Wait " + n + ",++  " + QByteArray::number(i % 2000) + "\n";
    case 1:
        return "Read " + n + ",01 0300 00 01\r\n";
    case 2:
        return "odd" + n + ",0103000A0" + digits.left(i % 5) + "\n";
    case 3:
        return " remark " + n + ",01 03 " + digits + " (note; " + n + ")\n";
    case 4:
        return "slash" + n + ",01/" + digits + "/0\n";
    case 5:
        return ",   \n";
    case 6:
        return "long" + n + ",AA" + digits.repeated(1 + i % 13) + "\n";
    default:
        return n + "," + digits.left(1 + i % 9) + "\n";
    }
}

/// Every cell of the command table as one text: texts and flags of the text cells, the Select
/// state.
QByteArray tableText(TestDialog &w)
{
    const QTableWidget *table = w.ui->tableWidget_Register;
    QByteArray text;
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column : {0, 2, 3, 4, 5}) {
            const QTableWidgetItem *item = table->item(row, column);
            text += item ? item->text().toUtf8() + '|' + QByteArray::number(int(item->flags()))
                         : QByteArray("<none>");
            text += '\x1f';
        }
        text += selectChecked(w, row) ? "checked\x1e" : "unchecked\x1e";
    }
    return text;
}

} // namespace

class TestCommandFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(); // a fresh folder for each test
        QVERIFY(m_dir->isValid());
    }

    void saveWritesNonEmptyRowsOnly();
    void roundTrip_data();
    void roundTrip();
    void exampleFileRoundTrip();
    void remarksRoundTrip();
    void loadSizesTable_data();
    void loadSizesTable();
    void loadKeepsCells_data();
    void loadKeepsCells();
    void loadAtTheLimits();
    void loadReplacesWholeTable();
    void invalidLineToldAfterLoad();
    void nonAsciiNames_data();
    void nonAsciiNames();
    void loadErrorLeavesTable_data();
    void loadErrorLeavesTable();
    void savePathKinds_data();
    void savePathKinds();
    void saveAddsTextSuffix_data();
    void saveAddsTextSuffix();
    void cancelledDialogsDoNothing();
    void dialogsShareStartPath();
    void failedWriteKeepsOldFile();
    void failedSaveAtQuitKeepsWindowOpen();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCommandFiles::saveWritesNonEmptyRowsOnly()
{
    auto w = makeTestWindow();
    typeRow(*w, 0, "Read", "01", "0300", "00 01");
    typeRow(*w, 3, "", "02", "", "");
    FileChoices files;
    files.names = QStringList{path("save.txt")};
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_SaveCommand->click();
    QCOMPARE(readFile(path("save.txt")), QByteArray("Read,01 0300 00 01\n,02  \n"));
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(files.asked.first().at(0), QString("Save command txt files"));
    QCOMPARE(files.asked.first().at(2), QString("file(*.txt)"));
}

void TestCommandFiles::roundTrip_data()
{
    QTest::addColumn<QStringList>("typed");  // name, order, addr, data
    QTest::addColumn<QStringList>("loaded"); // name, order, addr, data
    // Whether saving the loaded row writes the line the first save wrote, byte for byte: so
    // for every row whose cells the fixed positions do not cut anew.
    QTest::addColumn<bool>("sameLine");
    QTest::newRow("same cells") << QStringList{"Read", "01", "0300", "00 01"}
                                << QStringList{"Read", "01", "0300", "00 01"} << true;
    QTest::newRow("cut differently, same command")
        << QStringList{"Status", "01", "03", "00 00 00 01"}
        << QStringList{"Status", "01", "0300", "00 00 01"} << false;
    QTest::newRow("delay row") << QStringList{"Daley(ms)", "++", "", "1000"}
                               << QStringList{"Daley(ms)", "++", "", "1000"} << true;
    QTest::newRow("short delay") << QStringList{"Wait", "++", "", "500"}
                                 << QStringList{"Wait", "++", "", "500"} << true;
    QTest::newRow("delay without a pause")
        << QStringList{"Wait", "++", "", ""} << QStringList{"Wait", "++", "", ""} << true;
    QTest::newRow("short command")
        << QStringList{"Short", "01", "03", ""} << QStringList{"Short", "01", "03", ""} << true;
    QTest::newRow("order only") << QStringList{"Order", "01", "", ""}
                                << QStringList{"Order", "01", "", ""} << true;
    QTest::newRow("name with blanks") << QStringList{" a b ", "0A", "0B0C", "0D0E0F"}
                                      << QStringList{" a b ", "0A", "0B0C", "0D 0E 0F"} << false;
}

void TestCommandFiles::roundTrip()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, loaded);
    QFETCH(bool, sameLine);
    auto w = makeTestWindow();
    typeRow(*w, 0, typed[0], typed[1], typed[2], typed[3]);
    const QString crcBefore = cellText(w->ui->tableWidget_Register, 0, 5);
    FileChoices files;
    files.names = QStringList{path("rt.txt")};
    w->setSaveFileChooser(files.chooser());
    w->setOpenFileChooser(files.chooser());
    w->ui->pushButton_SaveCommand->click();
    files.names = QStringList{path("rt.txt"), path("again.txt")};
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(boxes.count(), 0);
    w->ui->pushButton_SaveCommand->click();
    QCOMPARE(readFile(path("again.txt")) == readFile(path("rt.txt")), sameLine);

    QTableWidget *table = w->ui->tableWidget_Register;
    QCOMPARE(table->rowCount(), 15);
    QCOMPARE(rowCells(table, 0).mid(0, 4), loaded);
    QCOMPARE(rowCells(table, 0).at(4), crcBefore); // the same command gives the same CRC
    QCOMPARE(QString(w->part<ui::CommandTable>().commandText(0)).remove(' '),
             QString(typed.mid(1).join(QString())).remove(' '));
}

void TestCommandFiles::exampleFileRoundTrip()
{
    // The example file the README points to, loaded and saved: every line comes back as it was
    // read, except the one whose command the fixed positions cut into other cells.
    const QString example = QFINDTESTDATA("../examples/commands.txt");
    QVERIFY(!example.isEmpty());
    const QByteArray original = readFile(example);
    QVERIFY(original.contains("\nDaley(ms),++  500\n"));
    QVERIFY(original.contains("\nEcho \"hello\",01 10 68 65 6C 6C 6F\n"));

    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{example, path("saved.txt")};
    w->setOpenFileChooser(files.chooser());
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    w->ui->pushButton_SaveCommand->click();
    QCOMPARE(boxes.count(), 0);

    QByteArray expected = original;
    expected.replace("\nEcho \"hello\",01 10 68 65 6C 6C 6F\n",
                     "\nEcho \"hello\",01 1068 65 6C 6C 6F\n");
    QCOMPARE(readFile(path("saved.txt")), expected);
}

// Remarks after a command (free text, expected replies, one that does not read) stay with their
// rows through Load Command and come back with Save Command, byte for byte.
void TestCommandFiles::remarksRoundTrip()
{
    const QByteArray original = QString("Read,01 0300 00 01 (expect 01 03 02 ?? ?? within 200)\n"
                                        "Mode,01 0600 05 12 34 (sets the mode)\n"
                                        "Plain,01 0300 10 00 04\n"
                                        "Daley(ms),++  500 (settle)\n"
                                        "温度,01 0300 00 02 温度传感器 (expect 01 03 *)\n"
                                        "Bad,01 0300 00 03 (expect 01 0G)\n")
                                    .toUtf8();
    QVERIFY(writeFile(path("remarks.txt"), original));
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path("remarks.txt"), path("saved.txt")};
    w->setOpenFileChooser(files.chooser());
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(boxes.texts(),
             QStringList{"Expected reply on line 6 does not read: \"0G\" is not a pair of hex "
                         "digits or \"??\". The row is loaded without it."});

    const ui::CommandTable &table = w->part<ui::CommandTable>();
    QStringList expected;
    for (int row = 0; row < 7; ++row) {
        const std::optional<commandrow::Expectation> e = table.expectation(row);
        expected << (e ? e->description() : QString());
    }
    QCOMPARE(expected, (QStringList{"01 03 02 ?? ?? within 200 ms", "", "", "",
                                    "01 03 * within 500 ms", "", ""}));
    QCOMPARE(table.remarks(1), QString("(sets the mode)"));
    QCOMPARE(table.remarks(5), QString("(expect 01 0G)"));
    QCOMPARE(table.remarks(6), QString());

    w->ui->pushButton_SaveCommand->click();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(readFile(path("saved.txt")), savedText(original));
}

void TestCommandFiles::loadSizesTable_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty file") << 0 << 15;
    QTest::newRow("3 lines") << 3 << 15;
    QTest::newRow("15 lines") << 15 << 15;
    QTest::newRow("20 lines") << 20 << 20;
}

void TestCommandFiles::loadSizesTable()
{
    QFETCH(int, lines);
    QFETCH(int, rows);
    QByteArray file;
    for (int i = 0; i < lines; ++i)
        file += QString("cmd%1,01 03 %2\r\n").arg(i).arg(i, 4, 16, QChar('0')).toLatin1();
    QVERIFY(writeFile(path("n.txt"), file));

    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path("n.txt")};
    w->setOpenFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(boxes.count(), 0);

    QTableWidget *table = w->ui->tableWidget_Register;
    QCOMPARE(table->rowCount(), rows);
    for (int row = 0; row < rows; ++row) {
        QVERIFY(!selectChecked(*w, row));
        QVERIFY2(table->item(row, 1) && !table->item(row, 6),
                 "every row has its Select box and its Send button");
        if (row < lines) {
            QCOMPARE(rowCells(table, row).mid(0, 4),
                     (QStringList{QString("cmd%1").arg(row), "01", "0300",
                                  QString("%1").arg(row, 2, 16, QChar('0'))}));
        } else {
            QCOMPARE(rowCells(table, row), (QStringList{"", "", "", "", ""}));
        }
    }
}

void TestCommandFiles::loadKeepsCells_data()
{
    // The digests were taken from the table as a load filled it when every row was built of
    // cell widgets one insert at a time, and taken again when short commands stopped being
    // padded with blanks; the cells must not change with the way they are made.
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("sha1");
    QTest::newRow("1 row") << 1 << QByteArray("647a48c21efa9eac355f4b4eee63f54180237bad");
    QTest::newRow("15 rows") << 15 << QByteArray("bbed0a9ff5b5b830dddc93a15cccdb73b2bb6456");
    QTest::newRow("16 rows") << 16 << QByteArray("74d0d2bc74f56d88068d5f34eb172c2cabdb37f4");
    QTest::newRow("20000 rows") << 20000 << QByteArray("02b2a7557efe2dd1b7f42c7dc509b7fcf2444a01");
}

void TestCommandFiles::loadKeepsCells()
{
    QFETCH(int, lines);
    QFETCH(QByteArray, sha1);
    QByteArray file;
    for (int i = 0; i < lines; ++i)
        file += variedCommandLine(i);
    QVERIFY(writeFile(path("varied.txt"), file));

    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path("varied.txt")};
    w->setOpenFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(boxes.count(), 0);
    QTableWidget *table = w->ui->tableWidget_Register;
    QCOMPARE(table->rowCount(), qMax(15, lines));

    // A few rows spelled out, so that a failure shows what changed.
    QCOMPARE(rowCells(table, 0), (QStringList{"Wait 0", "++", "", "0", ""}));
    if (lines > 5) {
        QCOMPARE(rowCells(table, 1), (QStringList{"Read 1", "01", "0300", "00 01", "D844"}));
        QCOMPARE(rowCells(table, 4), (QStringList{"slash4", "01", "", "7 8d", "0002"}));
        QCOMPARE(rowCells(table, 5), (QStringList{"", "", "", "", "FFFF"}));
    } else {
        QCOMPARE(rowCells(table, 1), (QStringList{"", "", "", "", ""}));
    }
    for (int row : {0, lines / 2, table->rowCount() - 1}) {
        QVERIFY(!selectChecked(*w, row));
        QCOMPARE(sendClickReportsRow(*w, table, row), row);
    }
    QCOMPARE(QCryptographicHash::hash(tableText(*w), QCryptographicHash::Sha1).toHex(), sha1);
}

void TestCommandFiles::loadAtTheLimits()
{
    // 100,000 commands in a file of just under 8 MB load whole; the table stays usable.
    QByteArray file;
    const QByteArray data = QByteArray(65, 'A') + "\n";
    for (int i = 0; i < 100000; ++i)
        file += "c" + QByteArray::number(i) + ",010300" + data;
    QVERIFY(file.size() <= 8 * 1024 * 1024 && file.size() > 7 * 1024 * 1024);
    QVERIFY(writeFile(path("limit.txt"), file));

    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path("limit.txt"), path("saved.txt")};
    w->setOpenFileChooser(files.chooser());
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(boxes.count(), 0);
    QTableWidget *table = w->ui->tableWidget_Register;
    QCOMPARE(table->rowCount(), 100000);
    QCOMPARE(cellText(table, 99999, 0), QString("c99999"));
    QCOMPARE(sendClickReportsRow(*w, table, 99999), 99999);
    QVERIFY(clickSelectBox(table, 99998));
    QVERIFY(selectChecked(*w, 99998));

    // Saved back, it gives the same lines, apart from the blanks between the fields.
    w->ui->pushButton_SaveCommand->click();
    const QList<QByteArray> saved = readFile(path("saved.txt")).split('\n');
    QCOMPARE(saved.size(), 100001);
    QCOMPARE(saved.at(99999), "c99999,01 0300 A" + QByteArray(" AA").repeated(32));
    QCOMPARE(saved.at(100000), QByteArray()); // the last line ends with a line end
}

void TestCommandFiles::loadReplacesWholeTable()
{
    auto w = makeTestWindow();
    QTableWidget *table = w->ui->tableWidget_Register;
    for (int i = 15; i < 30; ++i)
        w->part<ui::CommandTable>().insertEmptyRow(i);
    typeRow(*w, 29, "old", "09", "", "");
    QVERIFY(clickSelectBox(table, 0));
    QVERIFY(selectChecked(*w, 0));
    QVERIFY(writeFile(path("two.txt"), "a,0102\nb,03040506070809\n"));

    FileChoices files;
    files.names = QStringList{path("two.txt")};
    w->setOpenFileChooser(files.chooser());
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(table->rowCount(), 15);
    QCOMPARE(rowCells(table, 0), (QStringList{"a", "01", "02", "", "81E1"}));
    QCOMPARE(rowCells(table, 1).mid(0, 4), (QStringList{"b", "03", "0405", "06 07 08 09"}));
    QVERIFY(!selectChecked(*w, 0));
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, path("two.txt"));
}

// The valid lines of a file with an invalid one are loaded, then the user is told, once.
void TestCommandFiles::invalidLineToldAfterLoad()
{
    QVERIFY(writeFile(path("inv.txt"), "ok,0102\nbad,01,02\nnext,03\n"));
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path("inv.txt")};
    w->setOpenFileChooser(files.chooser());

    // Answers the message box itself, noting what the table held when the message showed.
    QStringList told;
    QStringList namesWhenTold;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            told << box->text();
            namesWhenTold << cellText(w->ui->tableWidget_Register, 0, 0)
                          << cellText(w->ui->tableWidget_Register, 1, 0);
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(0);
    w->ui->pushButton_LoadCommand->click();
    answer.stop();

    QCOMPARE(told, QStringList{"Input Register:Invalid format!"});
    QCOMPARE(namesWhenTold, (QStringList{"ok", "next"}));
    QCOMPARE(w->ui->tableWidget_Register->rowCount(), 15);
    QCOMPARE(cellText(w->ui->tableWidget_Register, 2, 0), QString());
}

void TestCommandFiles::nonAsciiNames_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("knownWrong");
    for (const EncodedName &entry : encodingTable())
        QTest::newRow(entry.label.toUtf8().constData()) << entry.bytes + ",01 0300\r\n"
                                                        << entry.text << entry.knownWrong;
    const QString name = QString::fromUtf8("\xE8\xAF\xBB\xE5\x8F\x96 \xE5\xAF\x84\xE5\xAD\x98");
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBF") + (name + ",01 0300\n").toUtf8() << name << false;
}

// A name loads as its writer meant it; saved here (in UTF-8) and loaded again, it stays as it
// loaded.
void TestCommandFiles::nonAsciiNames()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(bool, knownWrong);
    QVERIFY(writeFile(path("na.txt"), file));
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path("na.txt"), path("back.txt"), path("back.txt")};
    w->setOpenFileChooser(files.chooser());
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    const QString loaded = cellText(w->ui->tableWidget_Register, 0, 0);
    QCOMPARE(rowCells(w->ui->tableWidget_Register, 0).mid(1, 3), (QStringList{"01", "0300", ""}));

    w->ui->pushButton_SaveCommand->click();
    QCOMPARE(readFile(path("back.txt")), (loaded + ",01 0300 \n").toUtf8());
    w->ui->tableWidget_Register->item(0, 0)->setText("changed");
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(boxes.count(), 0);
    if (utf8ReadsWrongly(loaded))
        QEXPECT_FAIL("", "its UTF-8 form reads as GBK (docs/command-files.md)", Continue);
    QCOMPARE(cellText(w->ui->tableWidget_Register, 0, 0), loaded);
    if (knownWrong)
        QEXPECT_FAIL("", "reads as the other encoding (docs/command-files.md)", Continue);
    QCOMPARE(loaded, name);
}

void TestCommandFiles::loadErrorLeavesTable_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("content"); // written to the target when not empty
    QTest::addColumn<QString>("told");
    QTest::newRow("missing file") << "nothing.txt" << QByteArray()
                                  << "Read fail,please check the path!";
    QTest::newRow("folder") << "sub" << QByteArray() << "Read fail,please check the path!";
    QTest::newRow("100001 commands") << "many.txt" << QByteArray("a,01\n").repeated(100001)
                                     << "Command file too large! At most 100000 commands and 8 MB.";
}

// A file that gives no rows is told in a box and leaves the table as it was.
void TestCommandFiles::loadErrorLeavesTable()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    QVERIFY(QDir(m_dir->path()).mkpath("sub"));
    if (!content.isEmpty())
        QVERIFY(writeFile(path(target), content));
    auto w = makeTestWindow();
    typeRow(*w, 2, "keep", "01", "", "");
    FileChoices files;
    files.names = QStringList{path(target)};
    w->setOpenFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    QCOMPARE(boxes.texts(), QStringList{told});
    QCOMPARE(w->ui->tableWidget_Register->rowCount(), 15);
    QCOMPARE(cellText(w->ui->tableWidget_Register, 2, 0), QString("keep"));
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, path(target));
}

void TestCommandFiles::savePathKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("commandFile"); // else the message log
    QTest::addColumn<bool>("saves");
    const QList<QPair<QString, bool>> kinds{
        {"regular", true},    {"link to regular", true},   {"dangling link", true},
        {"FIFO", false},      {"FIFO with writer", false}, {"link to FIFO", false},
        {"pty slave", false}, {"folder", false},
    };
    for (const auto &kind : kinds) {
        QTest::addRow("command file, %s", qPrintable(kind.first))
            << kind.first << true << kind.second;
        QTest::addRow("message log, %s", qPrintable(kind.first))
            << kind.first << false << kind.second;
    }
}

// A save writes regular files only, through symbolic links (the link stays); a FIFO, a
// terminal or a folder is refused and left as it was, with nothing written into it.
void TestCommandFiles::savePathKinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, commandFile);
    QFETCH(bool, saves);
    const PathNode node(kind, *m_dir, "old\n");
    QVERIFY(node.ok());
    auto w = makeTestWindow();
    typeRow(*w, 0, "Read", "01", "0300", "00 01");
    w->part<ui::MessageLogView>().setCrcEnabled(true);
    w->part<ui::MessageLogView>().addSendRow("5A A5 04 01 02 AB CD ");
    FileChoices files;
    files.names = QStringList{node.path()};
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    if (commandFile)
        w->ui->pushButton_SaveCommand->click();
    else
        w->ui->pushButton_SaveMessage->click();

    QCOMPARE(w->part<ui::FileDialogs>().lastPath, node.path());
    if (saves) {
        QCOMPARE(boxes.count(), 0);
        const QString written = node.target().isEmpty() ? node.path() : node.target();
        const QByteArray expected = commandFile ? QByteArray("Read,01 0300 00 01\n")
                                                : QByteArray("Send 5A A5  04  01  02  AB CD \n");
        QCOMPARE(readFile(written), expected);
        if (!node.target().isEmpty())
            QVERIFY2(node.untouched(), "the link stays a link");
    } else {
        QCOMPARE(boxes.texts(), QStringList{"Save the file failed"});
        QVERIFY(node.untouched());
        if (kind.contains("FIFO with writer"))
            QCOMPARE(node.pending(), QByteArray("old\n"));
        else
            QCOMPARE(node.pending(), QByteArray());
        const QStringList entries =
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        QCOMPARE(entries.filter(QRegularExpression("^node\\.txt\\.")), QStringList{});
    }
}

void TestCommandFiles::saveAddsTextSuffix_data()
{
    QTest::addColumn<bool>("commandFile");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    for (bool commandFile : {true, false}) {
        const char *which = commandFile ? "command file" : "message log";
        QTest::addRow("%s, bare name", which) << commandFile << "cmd"
                                              << "cmd.txt";
        QTest::addRow("%s, .txt", which) << commandFile << "cmd.txt"
                                         << "cmd.txt";
        QTest::addRow("%s, other suffix", which) << commandFile << "cmd.csv"
                                                 << "cmd.csv";
    }
}

// The dialogs' filter is "file(*.txt)": a name typed without a suffix is saved with ".txt",
// and that is the path the next dialog starts from.
void TestCommandFiles::saveAddsTextSuffix()
{
    QFETCH(bool, commandFile);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    auto w = makeTestWindow();
    typeRow(*w, 0, "Read", "01", "0300", "00 01");
    FileChoices files;
    files.names = QStringList{path(typed)};
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    if (commandFile)
        w->ui->pushButton_SaveCommand->click();
    else
        w->ui->pushButton_SaveMessage->click();
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, path(written));
}

void TestCommandFiles::cancelledDialogsDoNothing()
{
    auto w = makeTestWindow();
    typeRow(*w, 0, "keep", "01", "", "");
    const QString start = w->part<ui::FileDialogs>().lastPath;
    FileChoices files; // every dialog is cancelled
    w->setOpenFileChooser(files.chooser());
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_LoadCommand->click();
    w->ui->pushButton_SaveCommand->click();
    QCOMPARE(files.asked.size(), 2);
    QCOMPARE(boxes.count(), 0);
    QCOMPARE(w->part<ui::FileDialogs>().lastPath, start);
    QCOMPARE(cellText(w->ui->tableWidget_Register, 0, 0), QString("keep"));
    QCOMPARE(files.asked.first(), (QStringList{"Select command txt files", start, "*.txt"}));
}

// The three file dialogs start where the last chosen file is, whichever dialog chose it.
void TestCommandFiles::dialogsShareStartPath()
{
    QVERIFY(writeFile(path("c.txt"), "a,01\n"));
    auto w = makeTestWindow();
    FileChoices files;
    files.names = QStringList{path("log.txt"), path("c.txt"), path("cmd.txt"), QString()};
    w->setOpenFileChooser(files.chooser());
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    w->ui->pushButton_SaveMessage->click();
    w->ui->pushButton_LoadCommand->click();
    w->ui->pushButton_SaveCommand->click();
    w->ui->pushButton_SaveMessage->click();
    QCOMPARE(files.asked.size(), 4);
    QCOMPARE(files.asked.at(1).at(1), path("log.txt"));
    QCOMPARE(files.asked.at(2).at(1), path("c.txt"));
    QCOMPARE(files.asked.at(3).at(1), path("cmd.txt"));
    QCOMPARE(w->part<ui::FileDialogs>().lastPath,
             path("cmd.txt")); // the cancelled last dialog changed nothing
}

// A write that fails half-way (here: the file-size limit) leaves the previous file whole.
void TestCommandFiles::failedWriteKeepsOldFile()
{
    const QByteArray old = "Old,01 0300 00 01\n";
    QVERIFY(writeFile(path("keep.txt"), old));
    auto w = makeTestWindow();
    for (int row = 0; row < 15; ++row)
        typeRow(*w, row, QString("row %1").arg(row), "01", "0300", "00 01 02 03 04 05");
    FileChoices files;
    files.names = QStringList{path("keep.txt"), path("keep.txt")};
    w->setSaveFileChooser(files.chooser());
    ModalCatcher boxes;
    {
        FileSizeLimit limit(64);
        QVERIFY(limit.ok());
        w->ui->pushButton_SaveCommand->click();
    }
    QCOMPARE(boxes.texts(), QStringList{"Save the file failed"});
    QCOMPARE(readFile(path("keep.txt")), old);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"keep.txt"});

    // Without the limit the same save goes through.
    w->ui->pushButton_SaveCommand->click();
    QCOMPARE(boxes.count(), 1);
    QVERIFY(readFile(path("keep.txt")).startsWith("row 0,01 0300 00 01 02 03 04 05\n"));
}

// Quitting with "save" asked for: a save that fails keeps the window (and the table) open; a
// save that works closes it.
void TestCommandFiles::failedSaveAtQuitKeepsWindowOpen()
{
    auto w = makeTestWindow();
    typeRow(*w, 0, "Read", "01", "0300", "00 01");
    FileChoices files;
    files.names = QStringList{path("missing/cmd.txt"), path("cmd.txt")};
    w->setSaveFileChooser(files.chooser());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    ModalCatcher boxes;
    boxes.queueAnswer(QMessageBox::Yes); // quit?
    boxes.queueAnswer(QMessageBox::Yes); // save?
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(boxes.texts(),
             (QStringList{"Do you want to quit?", "Do you want to save your command?",
                          "Save the file failed"}));

    boxes.clear();
    boxes.queueAnswer(QMessageBox::Yes);
    boxes.queueAnswer(QMessageBox::Yes);
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(readFile(path("cmd.txt")), QByteArray("Read,01 0300 00 01\n"));
}

QTEST_MAIN(TestCommandFiles)
#include "tst_commandfiles.moc"
