// The box that shows a text of the command line where no console takes it (the usage, the
// version, what was not understood): the text whole and unwrapped, in a font whose columns line
// up, with one OK button.

#include "app/startoptions.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

/// The text as the box's label lays it out: a document made from the label's text and font, as
/// the label makes its own.
std::unique_ptr<QTextDocument> laidOut(const QLabel *label)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(label->font());
    doc->setHtml(label->text());
    doc->setDocumentMargin(0);
    return doc;
}

/// Where the character at `column` of each line starts, in pixels from the line's start.
QVector<qreal> columnStarts(QTextDocument &doc, int column)
{
    QVector<qreal> starts;
    doc.size(); // lays the document out
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (line.textLength() > column)
                starts << line.cursorToX(line.textStart() + column) -
                              line.cursorToX(line.textStart());
        }
    }
    return starts;
}

} // namespace

class TestStartText : public QObject
{
    Q_OBJECT

private slots:
    void boxShowsTextUnwrappedInColumns_data();
    void boxShowsTextUnwrappedInColumns();
};

void TestStartText::boxShowsTextUnwrappedInColumns_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("usage") << usageText();
    // Characters that mean markup in rich text are shown as they are.
    QTest::newRow("problem and usage")
        << QStringLiteral("portolan: unknown option: --a<b>&c\n") + usageText();
    QTest::newRow("version") << versionText();
}

void TestStartText::boxShowsTextUnwrappedInColumns()
{
    QFETCH(QString, text);
    QPointer<QMessageBox> box = startTextBox(QStringLiteral("Portolan"), text, nullptr);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->windowTitle(), QString("Portolan"));
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);

    const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    const std::unique_ptr<QTextDocument> doc = laidOut(label);
    // The text whole, every character as written.
    QCOMPARE(doc->toPlainText(), text.trimmed());
    // Not one line wrapped at the width the label was given.
    const int lines = text.trimmed().count(QLatin1Char('\n')) + 1;
    doc->setTextWidth(label->contentsRect().width());
    QCOMPARE(doc->lineCount(), lines);
    // Every character as wide as the next: the options' descriptions start in one column,
    // and a text's columns line up wherever they are.
    const QVector<qreal> starts = columnStarts(*doc, 18);
    QVERIFY(lines == 1 || starts.size() > 3);
    for (const qreal x : starts)
        QCOMPARE(x, starts.first());

    // Closed, it is gone.
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());
}

QTEST_MAIN(TestStartText)
#include "tst_starttext.moc"
