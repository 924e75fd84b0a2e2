/*
 * Turns a live widget tree into plain text that two runs can compare line by line. A TreeWriter
 * walks the widgets depth first and appends to a single string: first the facts it prints for any
 * widget, then the properties that differ from a new widget of a listed class, then layout and
 * children. The free functions above it turn Qt values into text and keep no state between calls
 * apart from constant tables. The new widgets used for comparison belong to the writer and die
 * with it, so a QApplication must exist for the whole call.
 */
#include "support/widgettree.h"

#include "forms/unitlineedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSizePolicy>
#include <QTableView>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

namespace {

// Printed for every widget that has them, in this order, before the other properties.
const char *const kCoreProperties[] = {"minimumSize", "maximumSize",     "text",
                                       "title",       "placeholderText", "toolTip",
                                       "styleSheet",  "windowTitle"};
// Printed on their own lines (geometry, size policy, font) or through the core list.
const char *const kOwnLines[] = {"geometry", "sizePolicy", "font"};

// Widgets made fresh to tell which properties a form or window set: the nearest class of this
// list that a widget derives from.
using Maker = std::function<QWidget *()>;
// The table is built on the first call and kept, and its keys must match what className() returns,
// letter for letter. Adding a class moves the widgets of that class from a more general base to
// their own, so properties which that class sets in its constructor drop out of their output.
const std::map<QByteArray, Maker> &makers()
{
    static const std::map<QByteArray, Maker> list = {
        {"QWidget", [] { return new QWidget; }},
        {"QFrame", [] { return new QFrame; }},
        {"QDialog", [] { return new QDialog; }},
        {"QLabel", [] { return new QLabel; }},
        {"QLineEdit", [] { return new QLineEdit; }},
        {"UnitLineEdit", [] { return new UnitLineEdit; }},
        {"QPushButton", [] { return new QPushButton; }},
        {"QCheckBox", [] { return new QCheckBox; }},
        {"QComboBox", [] { return new QComboBox; }},
        {"QGroupBox", [] { return new QGroupBox; }},
        {"QTableView", [] { return new QTableView; }},
        {"QTableWidget", [] { return new QTableWidget; }},
        {"QHeaderView", [] { return new QHeaderView(Qt::Horizontal); }},
        {"QScrollBar", [] { return new QScrollBar; }},
        {"QListView", [] { return new QListView; }},
    };
    return list;
}

// Puts a text in quotes on one line, so blanks at its ends stay visible and a line break cannot
// split a fact in two.
QString quoted(const QString &text)
{
    QString out = text;
    // The backslash goes first: replaced later, it would double the backslashes that the other two
    // replacements add. The text a"b becomes "a\"b" with its quotes around it.
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return '"' + out + '"';
}

QString sizeText(const QSize &size)
{
    return QString("%1x%2").arg(size.width()).arg(size.height());
}

// Position first, then size: a rectangle at 10,20 that is 75 wide and 23 high reads 10,20 75x23.
QString rectText(const QRect &rect)
{
    return QString("%1,%2 %3").arg(rect.x()).arg(rect.y()).arg(sizeText(rect.size()));
}

// Qt gives -1 for whichever of point and pixel size the font was not set with, so the two numbers
// also show how the size was chosen. The resolve mask tells attributes set on the font itself from
// inherited ones, which can differ between two fonts that look the same.
QString fontText(const QFont &font)
{
    return QString("family %1 pt %2 px %3 weight %4 italic %5 (%6) resolve 0x%7")
        .arg(quoted(font.family()))
        .arg(font.pointSizeF())
        .arg(font.pixelSize())
        .arg(font.weight())
        .arg(int(font.italic()))
        .arg(font.toString())
        .arg(font.resolve(), 0, 16);
}

// Policies appear by key name instead of number, as in "Expanding,Fixed stretch 1,0 heightForWidth
// 0"; horizontal comes before vertical in both pairs.
QString policyText(const QSizePolicy &policy)
{
    const QMetaEnum policies = QMetaEnum::fromType<QSizePolicy::Policy>();
    return QString("%1,%2 stretch %3,%4 heightForWidth %5")
        .arg(QLatin1String(policies.valueToKey(policy.horizontalPolicy())))
        .arg(QLatin1String(policies.valueToKey(policy.verticalPolicy())))
        .arg(policy.horizontalStretch())
        .arg(policy.verticalStretch())
        .arg(int(policy.hasHeightForWidth()));
}

/// The colours of `palette` that differ from `base`, or all of them without a base.
QString paletteText(const QPalette &palette, const QPalette *base)
{
    static const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    static const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
    QStringList parts;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = QPalette::ColorGroup(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = QPalette::ColorRole(r);
            const QBrush &brush = palette.brush(group, role);
            // Brushes are compared whole, not by colour alone, so a role with the same colour but
            // another fill pattern is still listed. That is why the style number follows the
            // colour: a solid light grey window brush reads Active:Window=#fff0f0f0/1.
            if (base && base->brush(group, role) == brush)
                continue;
            parts << QString("%1:%2=%3/%4")
                         .arg(QLatin1String(groups.valueToKey(group)),
                              QLatin1String(roles.valueToKey(role)),
                              brush.color().name(QColor::HexArgb))
                         .arg(brush.style());
        }
    }
    return parts.join(' ');
}

// Asks the variant for an int first. If it has no such conversion, the stored bytes are read
// directly, but just for types exactly as large as an int, so the read stays within the value;
// other types give 0.
int enumValue(const QVariant &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok)
        return number;
    // A QFlags value without a conversion of its own: an int underneath.
    return QMetaType::sizeOf(value.userType()) == int(sizeof(int))
               ? *static_cast<const int *>(value.constData())
               : 0;
}

// Gives the text for one property value. `base` matters for palettes alone, where it limits the
// text to the entries that differ; the other types ignore it.
QString valueText(const QMetaProperty &property, const QVariant &value, const QVariant *base)
{
    // Enumerations are handled before the switch because their key names come from the property:
    // the variant may hold a bare int, which would otherwise print as a number. A flags value
    // gives its keys joined by a bar, a plain enumeration a single key.
    if (property.isEnumType()) {
        const QMetaEnum e = property.enumerator();
        const int number = enumValue(value);
        return e.isFlag() ? QString::fromLatin1(e.valueToKeys(number))
                          : QString::fromLatin1(e.valueToKey(number));
    }
    switch (value.userType()) {
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::QSize:
        return sizeText(value.toSize());
    case QMetaType::QRect:
        return rectText(value.toRect());
    case QMetaType::QPoint:
        return QString("%1,%2").arg(value.toPoint().x()).arg(value.toPoint().y());
    case QMetaType::QFont:
        return fontText(value.value<QFont>());
    case QMetaType::QSizePolicy:
        return policyText(value.value<QSizePolicy>());
    case QMetaType::QPalette: {
        // The copy lives in this block so that the pointer passed on stays valid during the call.
        // A palette compared with itself yields an empty text, which is what writeSetProperties
        // relies on to see that nothing differs.
        const QPalette basePalette = base ? base->value<QPalette>() : QPalette();
        return paletteText(value.value<QPalette>(), base ? &basePalette : nullptr);
    }
    case QMetaType::QColor:
        return value.value<QColor>().name(QColor::HexArgb);
    // An icon is described by the sizes it offers, not by its pixels, so replacing a picture with
    // another of the same sizes leaves the text as it was.
    case QMetaType::QIcon: {
        const QIcon icon = value.value<QIcon>();
        QStringList sizes;
        for (const QSize &size : icon.availableSizes())
            sizes << sizeText(size);
        return icon.isNull() ? QString("no icon") : "icon " + sizes.join(',');
    }
    case QMetaType::QPixmap: {
        const QPixmap pixmap = value.value<QPixmap>();
        return pixmap.isNull() ? QString("no pixmap") : "pixmap " + sizeText(pixmap.size());
    }
    case QMetaType::QCursor:
        return QString("cursor %1").arg(value.value<QCursor>().shape());
    case QMetaType::QLocale:
        return value.toLocale().name();
    case QMetaType::QKeySequence:
        return value.value<QKeySequence>().toString(QKeySequence::PortableText);
    default:
        break;
    }
    // Numbers, booleans and other types that Qt can convert end up here, so a boolean reads true
    // or false.
    if (value.canConvert<QString>())
        return value.toString();
    // For a type without a text form the type name stands in, which keeps the output free of
    // addresses and other values that change from run to run.
    return QString("<%1>").arg(QLatin1String(value.typeName()));
}

// Compares the characters, not the pointers: a name from a meta-object lies elsewhere in memory
// than the literal in the list.
bool isListed(const char *name, const char *const *list, int count)
{
    for (int i = 0; i < count; ++i)
        if (qstrcmp(name, list[i]) == 0)
            return true;
    return false;
}

/// What `widget` is called in the tree: its object name, or its class when it has none.
QString nameOf(const QWidget *widget)
{
    // The parentheses keep an unnamed label, written (QLabel), apart from a widget whose object
    // name happens to be QLabel.
    return widget->objectName().isEmpty()
               ? QString("(%1)").arg(QLatin1String(widget->metaObject()->className()))
               : widget->objectName();
}

// Collects the output of one widgetTree call. The write methods append to `text` in the order they
// are called, so that order is the format which saved pictures are compared with.
class TreeWriter
{
public:
    QString text;

    // Writes a widget, then its layout, then its child widgets by recursion. Two blanks stand for
    // one level: at depth 2 the heading starts after four blanks and its facts after six.
    void writeWidget(const QWidget *widget, int depth, bool isTop)
    {
        const QString pad(depth * 2, ' ');
        line(pad, QString("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
                                       quoted(widget->objectName())));
        const QString at = pad + "  ";
        // A window's place on the screen is the window system's, not the form's.
        line(at, isTop ? "size " + sizeText(widget->size())
                       : "geometry " + rectText(widget->geometry()));
        // Uses isHidden, not isVisible: the children of a window that has not been shown yet are
        // all invisible, yet those that will appear with it are not hidden and read 1.
        line(at, QString("shown %1").arg(int(!widget->isHidden())));
        line(at, "sizePolicy " + policyText(widget->sizePolicy()));
        line(at, "font " + fontText(widget->font()));
        const QMetaObject *meta = widget->metaObject();
        for (const char *name : kCoreProperties) {
            // Looked up by name because classes differ: a plain frame has no text property and a
            // label has no title. A missing property is passed over without a line.
            const int index = meta->indexOfProperty(name);
            if (index < 0)
                continue;
            const QMetaProperty property = meta->property(index);
            const QVariant value = property.read(widget);
            // Tool tips, style sheets and titles where there are some; the rest always.
            const bool optional = !qstrcmp(name, "toolTip") || !qstrcmp(name, "styleSheet") ||
                                  !qstrcmp(name, "windowTitle");
            if (optional && value.toString().isEmpty())
                continue;
            line(at,
                 QString("%1 %2").arg(QLatin1String(name), valueText(property, value, nullptr)));
        }
        // Asks the widget itself instead of isTop, so a dialog that is the child of another window
        // also gets its flags written, although it is not the top of this tree.
        if (widget->isWindow())
            line(at, QString("windowFlags 0x%1").arg(uint(widget->windowFlags()), 0, 16));
        line(at, "attributes " + attributes(widget));
        writeSetProperties(widget, at);
        writeExtras(widget, at);
        // The layout part refers to widgets by name alone; their own facts follow from the loop
        // over the children below.
        if (const QLayout *layout = widget->layout())
            writeLayout(layout, depth + 1);
        // The order is that of Qt's child list, which raise() and lower() change, so a different
        // stacking order shows up as a difference. The type test leaves out layouts, timers and
        // other plain objects and is what makes the cast valid.
        for (const QObject *child : widget->children()) {
            if (child->isWidgetType())
                writeWidget(static_cast<const QWidget *>(child), depth + 1, false);
        }
    }

    // Follows Qt's ring of widgets from the one after `window` until it comes back round, so the
    // window itself is not listed. Widgets that take no focus are in the ring too, hence the
    // policy beside the name.
    void writeFocusChain(const QWidget *window)
    {
        line(QString(), "focus chain");
        const QWidget *widget = window;
        // The limit ends the walk even if the ring never leads back to `window`.
        for (int i = 0; i < 10000; ++i) {
            widget = widget->nextInFocusChain();
            if (widget == window || !widget)
                break;
            static const QMetaEnum policies = QMetaEnum::fromType<Qt::FocusPolicy>();
            line("  ",
                 QString("%1 %2").arg(nameOf(widget),
                                      QLatin1String(policies.valueToKey(widget->focusPolicy()))));
        }
    }

    // The widgets in m_fresh are created without a parent, so nothing else would delete them.
    ~TreeWriter()
    {
        for (auto &entry : m_fresh)
            delete entry.second;
    }

private:
    // One new widget per listed class, under the name from makers() and not the class of the
    // widget being written. It is shared by all widgets that resolve to that class and must not be
    // altered, or later comparisons would use a changed base.
    std::map<QByteArray, QWidget *> m_fresh;

    void line(const QString &pad, const QString &fact) { text += pad + fact + '\n'; }

    // Names appear in the order of the table, whatever order the attributes were set in, so the
    // line is the same for the same set.
    static QString attributes(const QWidget *widget)
    {
        static const struct
        {
            Qt::WidgetAttribute attribute;
            const char *name;
        } kAttributes[] = {
            {Qt::WA_SetFont, "SetFont"},
            {Qt::WA_SetPalette, "SetPalette"},
            {Qt::WA_SetStyle, "SetStyle"},
            {Qt::WA_SetCursor, "SetCursor"},
            {Qt::WA_SetLocale, "SetLocale"},
            {Qt::WA_StyleSheet, "StyleSheet"},
            {Qt::WA_StyledBackground, "StyledBackground"},
            {Qt::WA_NoSystemBackground, "NoSystemBackground"},
            {Qt::WA_OpaquePaintEvent, "OpaquePaintEvent"},
            {Qt::WA_TransparentForMouseEvents, "TransparentForMouseEvents"},
            {Qt::WA_Hover, "Hover"},
            {Qt::WA_MacShowFocusRect, "MacShowFocusRect"},
        };
        QStringList set;
        for (const auto &entry : kAttributes)
            if (widget->testAttribute(entry.attribute))
                set << QLatin1String(entry.name);
        return set.join(' ');
    }

    /// A fresh widget of the nearest listed class `widget` derives from.
    QWidget *freshFor(const QWidget *widget)
    {
        // Starts at the widget's own class and climbs, so a table widget finds QTableWidget before
        // QTableView, and a window class derived from QDialog is compared with a bare QDialog.
        // QWidget is listed as well, which gives any widget a match in the end.
        for (const QMetaObject *meta = widget->metaObject(); meta; meta = meta->superClass()) {
            const QByteArray name(meta->className());
            const auto maker = makers().find(name);
            if (maker == makers().end())
                continue;
            // A reference to the map's slot: a class seen for the first time gets a null entry,
            // which the next lines fill in place, so later calls reuse that widget.
            QWidget *&fresh = m_fresh[name];
            if (!fresh)
                fresh = maker->second();
            return fresh;
        }
        return nullptr;
    }

    /// The properties Designer could set that differ from a fresh widget's; a property the
    /// fresh widget's class does not have is always written.
    void writeSetProperties(const QWidget *widget, const QString &at)
    {
        const QWidget *fresh = freshFor(widget);
        const QMetaObject *meta = widget->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // Read-only properties cannot have been set by a form, and those marked as not
            // designable or not stored are not what a form saves. Dynamic properties are not part
            // of the meta-object, so this loop does not reach them.
            if (!property.isWritable() || !property.isDesignable(widget) ||
                !property.isStored(widget))
                continue;
            const char *name = property.name();
            if (isListed(name, kCoreProperties, int(std::size(kCoreProperties))) ||
                isListed(name, kOwnLines, int(std::size(kOwnLines))))
                continue;
            const QVariant value = property.read(widget);
            QString text;
            // Found again by name, since index i counts the properties of the widget's own class
            // and may point to another one, or to none, in the fresh widget's class.
            const int freshIndex = fresh ? fresh->metaObject()->indexOfProperty(name) : -1;
            if (freshIndex >= 0) {
                const QVariant base = fresh->metaObject()->property(freshIndex).read(fresh);
                text = valueText(property, value, &base);
                const QString baseText = valueText(property, base, &base);
                // Compares the printed texts, not the variants, so a line appears exactly when the
                // reader could see a difference. A line edit whose maxLength is 8 against the
                // default 32767 gets "maxLength 8"; one left at 32767 gets nothing.
                if (text == baseText)
                    continue;
            } else {
                text = valueText(property, value, nullptr);
            }
            line(at, QString("%1 %2").arg(QLatin1String(name), text));
        }
    }

    // Adds facts that Qt does not offer as properties, the entries of a combo box and the buddy of
    // a label, which the loop over the properties would miss.
    void writeExtras(const QWidget *widget, const QString &at)
    {
        if (const auto *box = qobject_cast<const QComboBox *>(widget)) {
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << quoted(box->itemText(i));
            line(at, "items " + items.join(' '));
        }
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            if (label->buddy())
                line(at, "buddy " + nameOf(label->buddy()));
        }
    }

    void writeLayout(const QLayout *layout, int depth)
    {
        const QString pad(depth * 2, ' ');
        const QMargins m = layout->contentsMargins();
        // A grid's spacing() gives -1 when its two spacings differ, so a grid has both written,
        // horizontal first.
        QString spacing = QString::number(layout->spacing());
        if (const auto *grid = qobject_cast<const QGridLayout *>(layout))
            spacing = QString("%1,%2").arg(grid->horizontalSpacing()).arg(grid->verticalSpacing());
        line(pad, QString("layout %1 %2 margins %3,%4,%5,%6 spacing %7 constraint %8")
                      .arg(QLatin1String(layout->metaObject()->className()),
                           quoted(layout->objectName()))
                      .arg(m.left())
                      .arg(m.top())
                      .arg(m.right())
                      .arg(m.bottom())
                      .arg(spacing)
                      .arg(int(layout->sizeConstraint())));
        const auto *grid = qobject_cast<const QGridLayout *>(layout);
        const auto *box = qobject_cast<const QBoxLayout *>(layout);
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            QString where;
            if (grid) {
                int row, column, rowSpan, columnSpan;
                // Items are counted in the order they were added, which need not be that of the
                // cells, so the position has to be asked for. An item in the first row and second
                // column that is two columns wide reads "cell 0,1 span 1,2".
                grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
                where = QString(" cell %1,%2 span %3,%4")
                            .arg(row)
                            .arg(column)
                            .arg(rowSpan)
                            .arg(columnSpan);
            } else if (box) {
                where = QString(" stretch %1").arg(box->stretch(i));
            }
            // Hexadecimal because the value is a set of flags: 0x84 is centred both ways (0x4 and
            // 0x80), and 0x0 means the item fills its cell.
            const QString align = QString(" align 0x%1").arg(uint(item->alignment()), 0, 16);
            if (QWidget *widget = item->widget())
                line(pad + "  ", "widget " + nameOf(widget) + where + align);
            else if (QLayout *inner = item->layout())
                writeLayout(inner, depth + 1);
            else if (item->spacerItem())
                line(pad + "  ", "spacer " + sizeText(item->sizeHint()) + where + align +
                                     " policy " + policyText(item->spacerItem()->sizePolicy()));
        }
    }
};

} // namespace

// `window` must not be null, as it is read at once. The text is copied out before the writer goes
// and takes its comparison widgets with it.
QString widgetTree(const QWidget *window)
{
    TreeWriter writer;
    writer.writeWidget(window, 0, true);
    writer.writeFocusChain(window);
    return writer.text;
}
