// The log's cell painter keeps laid-out texts between repaints. Every cell it paints must come
// out pixel for pixel as the toolkit's own item painter draws it, and it must really take its
// cached path for the log's ordinary cells (else it would silently cost as much as before).

#include "forms/stylesheets.h"
#include "table/cachedtextdelegate.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

namespace {

// What one paint produced: the pixels, and whether the delegate under test took its own path. For
// the toolkit's delegate `cached` stays false.
struct Painted
{
    QImage image;
    bool cached = false;
};

/// Paints one cell of `view` with `delegate` into an image of the cell's size, as if for
/// `drawnFor` (the view itself unless given).
Painted paintCell(QStyledItemDelegate &delegate, QTableView &view, const QModelIndex &index,
                  QStyle::State extraState, QStyle::State removedState,
                  const QWidget *drawnFor = nullptr)
{
    // Builds by hand the option a view would pass to its delegate, so a cell can be painted
    // without showing a window and its state can be chosen freely.
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    // The style looks at this widget to decide whether a style sheet applies. Passing another
    // widget therefore draws the same cell, with the same size and font, in that widget's look.
    option.widget = drawnFor ? drawnFor : &view;
    option.font = view.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.showDecorationSelected =
        view.style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, &view);
    option.textElideMode = view.textElideMode();
    option.features = QStyleOptionViewItem::None;
    // The cell is moved to the origin so that it fills the image exactly, wherever it lies in the
    // view.
    option.rect = QRect(0, 0, view.columnWidth(index.column()), view.rowHeight(index.row()));
    // Flags are added before others are taken away, so a flag named in both sets ends up off.
    option.state |= extraState;
    option.state &= ~removedState;

    Painted out;
    out.image = QImage(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Without the fill, places that a delegate leaves
    // unpainted could differ between two images for no reason.
    out.image.fill(Qt::white);
    QPainter painter(&out.image);
    delegate.paint(&painter, option, index);
    painter.end();
    // The cast fails for the reference delegate, which has no such record, and leaves `cached` at
    // its default.
    if (auto *cached = dynamic_cast<table::CachedTextDelegate *>(&delegate))
        out.cached = cached->lastPaintWasCached();
    return out;
}

} // namespace

// Two table-driven tests compare pixels with the toolkit, without and with a style sheet; the
// other two count the kept layouts. Qt Test calls the function ending in _data first and then runs
// the test once per row it adds.
class TestCachedTextDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void paintsAsTheToolkitDoes_data();
    void paintsAsTheToolkitDoes();
    void paintsAsTheItemStyleSheet_data();
    void paintsAsTheItemStyleSheet();
    void secondPaintReusesTheLayout();
    void fontChangeDropsKeptLayouts();
};

void TestCachedTextDelegate::initTestCase()
{
    // Fixes the style for all tests here, so the result does not hang on the desktop's own style.
    // The application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

// The values of a row go into the columns by position, so a new column needs a value at the same
// place in each row. The last column says whether the delegate is expected to paint the cell
// itself.
void TestCachedTextDelegate::paintsAsTheToolkitDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("state");        // added to the option's state
    QTest::addColumn<int>("removedState"); // taken from it
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("cached");

    const int center = Qt::AlignCenter;
    const int left = Qt::AlignLeft | Qt::AlignVCenter;
    const int selected = QStyle::State_Selected;
    const int none = 0;
    QTest::newRow("plain") << "A5 5A" << center << 75 << none << none << true << true;
    QTest::newRow("left") << "03" << left << 75 << none << none << true << true;
    QTest::newRow("empty") << "" << center << 75 << none << none << true << true;
    QTest::newRow("selected, active")
        << "00 02 00 01" << center << 245 << selected << none << true << true;
    QTest::newRow("selected, inactive")
        << "00 02 00 01" << center << 245 << selected << int(QStyle::State_Active) << true << true;
    // Three characters repeated 200 times give 600, far more than 245 pixels can hold, so the text
    // has to be cut short with an ellipsis.
    QTest::newRow("elided") << QString("00 ").repeated(200) << center << 245 << none << none << true
                            << true;
    QTest::newRow("elided, selected")
        << QString("FF ").repeated(200) << center << 63 << selected << none << true << true;
    // The view is disabled and the enabled flag is removed from the state too, so the palette and
    // the state agree.
    QTest::newRow("disabled view")
        << "Send" << center << 150 << selected << int(QStyle::State_Enabled) << false << true;
    QTest::newRow("wide characters")
        << QString::fromUtf8("发送 ÄÖ") << center << 75 << none << none << true << true;
    // Left to the toolkit: the focus frame and text on several lines.
    QTest::newRow("focus") << "01" << center << 75 << int(QStyle::State_HasFocus) << none << true
                           << false;
    QTest::newRow("two lines") << "01\n02" << center << 75 << none << none << true << false;
}

// Paints the same cell with the toolkit's delegate and with the cached one, using identical
// options, and expects identical images.
void TestCachedTextDelegate::paintsAsTheToolkitDoes()
{
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(int, width);
    QFETCH(int, state);
    QFETCH(int, removedState);
    QFETCH(bool, enabled);
    QFETCH(bool, cached);

    QStandardItemModel model(1, 1);
    auto *item = new QStandardItem(text);
    item->setTextAlignment(Qt::Alignment(alignment));
    model.setItem(0, 0, item);
    QTableView view;
    view.setModel(&model);
    // Sizes are set after the model, since a view has no columns or rows to resize before that.
    view.setColumnWidth(0, width);
    view.setRowHeight(0, 30);
    view.setEnabled(enabled);

    QStyledItemDelegate reference;
    table::CachedTextDelegate delegate;
    const QModelIndex index = model.index(0, 0);
    const auto removed =
        QStyle::State(removedState) | (enabled ? QStyle::State_None : QStyle::State_Enabled);
    const Painted expected = paintCell(reference, view, index, QStyle::State(state), removed);
    // Twice: the first paint lays the text out, the second draws the kept layout.
    for (int pass = 0; pass < 2; ++pass) {
        const Painted got = paintCell(delegate, view, index, QStyle::State(state), removed);
        // Expected on both passes, the first included: the flag tells which path painted the cell,
        // not whether a layout was already there. Checking it first keeps a cell that fell back to
        // the toolkit from passing on its pixels alone.
        QCOMPARE(got.cached, cached);
        QVERIFY2(got.image == expected.image, qPrintable(QString("pass %1").arg(pass)));
    }
}

// Some texts begin or end with a blank, such as " 02 03 04 ", because those blanks take part in
// centring and would shift the text if they were dropped.
void TestCachedTextDelegate::paintsAsTheItemStyleSheet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("removedState");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("cached");

    const int selected = QStyle::State_Selected;
    const int focus = QStyle::State_HasFocus;
    const int none = 0;
    QTest::newRow("plain") << "5A A5" << 75 << none << none << true << true;
    QTest::newRow("empty") << "" << 63 << none << none << true << true;
    QTest::newRow("selected, active") << "Send" << 150 << selected << none << true << true;
    QTest::newRow("selected, inactive")
        << " 02 03 04 " << 245 << selected << int(QStyle::State_Active) << true << true;
    QTest::newRow("elided") << QString("00 ").repeated(200) << 245 << none << none << true << true;
    QTest::newRow("elided, selected")
        << QString("FF ").repeated(200) << 63 << selected << none << true << true;
    QTest::newRow("disabled view")
        << "Receive" << 150 << selected << int(QStyle::State_Enabled) << false << true;
    // The current cell of a focused log: its frame is the style sheet's own.
    QTest::newRow("focus") << " 01" << 75 << focus << none << true << false;
    QTest::newRow("focus, selected")
        << "AB CD " << 63 << (focus | selected) << none << true << false;
}

void TestCachedTextDelegate::paintsAsTheItemStyleSheet()
{
    // With the item look of the tables' style sheet, every cell comes out as that style sheet
    // draws the same item on a table widget.
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, state);
    QFETCH(int, removedState);
    QFETCH(bool, enabled);
    QFETCH(bool, cached);

    const QString sheet = forms::styleSheet("table");
    // Without a sheet the reference would be drawn in the plain style, and the comparison would
    // say nothing about the tables' look.
    QVERIFY(!sheet.isEmpty());
    QStandardItemModel model(1, 1);
    auto *item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    model.setItem(0, 0, item);
    QTableView view;
    view.setModel(&model);
    view.setColumnWidth(0, width);
    view.setRowHeight(0, 36);
    view.setEnabled(enabled);
    // Has no cells of its own; it is there to carry the style sheet for the reference paint. The
    // view stays without a sheet, so the look of the tested cell has to come from the delegate.
    QTableWidget styled;
    styled.setStyleSheet(sheet);
    styled.setEnabled(enabled);

    table::CachedTextDelegate delegate;
    const QColor dark(0x33, 0x33, 0x33);
    // The delegate is told the look instead of finding it on the view. The colours have to agree
    // with what the sheet draws for an item, as the images are compared pixel by pixel.
    delegate.setItemLook({Qt::white, dark, dark, QColor(0xf3, 0xf3, 0xf3)}, sheet);
    QStyledItemDelegate reference;
    const QModelIndex index = model.index(0, 0);
    const auto removed =
        QStyle::State(removedState) | (enabled ? QStyle::State_None : QStyle::State_Enabled);
    // The same view, index and state as in the passes below; just the widget that decides the
    // style differs.
    const Painted expected =
        paintCell(reference, view, index, QStyle::State(state), removed, &styled);
    for (int pass = 0; pass < 2; ++pass) {
        const Painted got = paintCell(delegate, view, index, QStyle::State(state), removed);
        QCOMPARE(got.cached, cached);
        QVERIFY2(got.image == expected.image, qPrintable(QString("pass %1").arg(pass)));
    }
}

// Shows through the number of kept layouts what tells two of them apart: the text and the space it
// is given, not the row.
void TestCachedTextDelegate::secondPaintReusesTheLayout()
{
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem("A5 5A"));
    model.setItem(1, 0, new QStandardItem("A5 5A"));
    QTableView view;
    view.setModel(&model);
    table::CachedTextDelegate delegate;
    paintCell(delegate, view, model.index(0, 0), {}, {});
    QCOMPARE(delegate.cachedLayouts(), 1);
    // The same text in the same space, in another row: one layout serves both.
    paintCell(delegate, view, model.index(1, 0), {}, {});
    QCOMPARE(delegate.cachedLayouts(), 1);
    // Ten pixels more make a different space, so a second layout joins the first and the count
    // goes from 1 to 2.
    view.setColumnWidth(0, view.columnWidth(0) + 10);
    paintCell(delegate, view, model.index(1, 0), {}, {});
    QCOMPARE(delegate.cachedLayouts(), 2);
}

// A layout made with the old font would have the wrong glyph sizes, so a new font must empty the
// store instead of adding to it.
void TestCachedTextDelegate::fontChangeDropsKeptLayouts()
{
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem("A5 5A"));
    QTableView view;
    view.setModel(&model);
    table::CachedTextDelegate delegate;
    QStyledItemDelegate reference;
    paintCell(delegate, view, model.index(0, 0), {}, {});
    QFont bigger = view.font();
    bigger.setPointSize(bigger.pointSize() * 2);
    // paintCell copies the view's font into the option, which is how the delegate learns of the
    // change at the next paint.
    view.setFont(bigger);
    const Painted got = paintCell(delegate, view, model.index(0, 0), {}, {});
    // One, not two: the layout from the first paint is gone and the one for the larger font has
    // taken its place. The image check after it makes sure that the text was really drawn at the
    // new size.
    QCOMPARE(delegate.cachedLayouts(), 1);
    QVERIFY(got.image == paintCell(reference, view, model.index(0, 0), {}, {}).image);
}

// Supplies a main() that creates the QApplication the views need and runs the slots. As the class
// is declared in a source file, its generated moc code has to be included after it.
QTEST_MAIN(TestCachedTextDelegate)
#include "tst_cachedtextdelegate.moc"
