// The two forms build the same windows as users have always seen them: the widget tree of the
// main window and of the command editor, after their constructors applied fonts and style
// sheets, against a picture of it kept in tests/data. A changed widget, name, size, font, text,
// style sheet, layout or tab order shows as the first line that differs.
#include "app/dialog.h"
#include "support/testwindow.h"
#include "support/widgettree.h"
#include "table/directeditor.h"
#include "ui/rowmenu.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TestForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void treeIsUnchanged_data();
    void treeIsUnchanged();
};

void TestForms::treeIsUnchanged_data()
{
    QTest::addColumn<bool>("editor");
    QTest::addColumn<QString>("fixture");
    QTest::newRow("window") << false << "widgettree-dialog.txt";
    QTest::newRow("command editor") << true << "widgettree-directeditor.txt";
}

void TestForms::treeIsUnchanged()
{
    QFETCH(bool, editor);
    QFETCH(QString, fixture);

    auto w = makeTestWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QWidget *window = w.get();
    if (editor) {
        window = w->part<ui::RowMenu>().editor();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    const QString tree = widgetTree(window);

    QFile file(QFINDTESTDATA("data/" + fixture));
    const QString expected =
        file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    if (tree == expected)
        return;

    // The whole tree goes next to the test, to be looked at (or taken as the new picture).
    const QString actualPath = QDir::current().absoluteFilePath(fixture + ".actual");
    QFile actual(actualPath);
    if (actual.open(QIODevice::WriteOnly))
        actual.write(tree.toUtf8());
    const QStringList got = tree.split('\n');
    const QStringList want = expected.split('\n');
    int line = 0;
    while (line < got.size() && line < want.size() && got.at(line) == want.at(line))
        ++line;
    QFAIL(qPrintable(QString("line %1 differs:\n  expected: %2\n  actual:   %3\n(tree written to "
                             "%4)")
                         .arg(line + 1)
                         .arg(want.value(line, "<end>"), got.value(line, "<end>"), actualPath)));
}

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
