#include "table/wholetextdelegate.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QTextLayout>
#include <limits>

namespace table {

namespace {

/// The cell a size hint is asked for when the view gives none: wider than a screen, a few lines
/// high. A hint for a long text is that of its start, as nothing shows more of it.
constexpr int kHintWidth = 8192;
constexpr int kHintLines = 4;

/// A text as a cell shows it: its line feeds are line breaks.
QString withLineBreaks(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

/// Whether `text`, laid out in `width` pixels, makes at least `lines` lines.
bool laysOutInto(const QString &text, const QFont &font, int width, bool wrap, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int made = 0;
    while (made < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++made;
    }
    layout.endLayout();
    return made >= lines;
}

/// The start of a long `text` that a cell of `cellSize` pixels (its text area lies within it)
/// draws as it draws all of `text`, its line feeds made line breaks, when the cell lays the text
/// out in `font` wrapped at word boundaries (`wrap`) or only at line breaks, and shows its first
/// lines. That is a start of a few hundred characters, made four times longer until it lays out
/// into more lines than the cell shows, of at most kWholeText characters: a text whose first
/// lines are longer than that (a word of thousands of letters followed by more text) shows its
/// first kWholeText characters as they lay out.
QString shownPart(const QString &text, const QFont &font, QSize cellSize, bool wrap)
{
    // The style lays out the lines that fit the cell and one more, to know whether to elide the
    // last one shown. The lines of a start that lays out into more lines than that are the
    // whole text's lines: each line ends where the next word no longer fits, and that word lies
    // inside the start. The cell's size bounds its text area's: a text area that is narrower
    // only makes more lines of the same start.
    const QFontMetrics metrics(font);
    const int width = qMax(1, cellSize.width());
    const int lines = qMax(0, cellSize.height()) / qMax(1, metrics.ascent()) + 3;
    int count = lines * (width / qMax(1, metrics.averageCharWidth()) + 1) * 2;
    for (;;) {
        count = qMin(count, kWholeText);
        if (text.at(count - 1).isHighSurrogate())
            ++count; // a character is not split
        QString start = withLineBreaks(text.left(count));
        if (count >= kWholeText || laysOutInto(start, font, width, wrap, lines))
            return start;
        count *= 4;
    }
}

/// The long text a line edit stands for, kept beside it; it lets go once the line edit's text
/// changes, and the line edit gets its own placeholder text back.
class KeptText : public QObject
{
public:
    explicit KeptText(QLineEdit *line) : QObject(line), m_placeholder(line->placeholderText())
    {
        setObjectName(name());
        connect(line, &QLineEdit::textChanged, this, [this, line] { release(line); });
    }
    static KeptText *of(const QLineEdit *line)
    {
        return dynamic_cast<KeptText *>(
            line->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly));
    }
    void keep(QLineEdit *line, const QString &text)
    {
        m_text = text;
        line->setPlaceholderText(
            QStringLiteral("%1 characters, kept unless you type").arg(text.size()));
    }
    void release(QLineEdit *line)
    {
        if (m_text.isNull())
            return;
        m_text = QString();
        line->setPlaceholderText(m_placeholder);
    }
    const QString &text() const { return m_text; }

private:
    static QString name() { return QStringLiteral("keptText"); }

    QString m_text; ///< null when nothing is kept
    QString m_placeholder;
};

} // namespace

void setEditedText(QLineEdit *line, const QString &text)
{
    KeptText *kept = KeptText::of(line);
    if (text.size() <= kLongestEditedText) {
        if (kept)
            kept->release(line);
        line->setText(text);
        return;
    }
    if (!kept)
        kept = new KeptText(line);
    line->setText(QString());
    kept->keep(line, text);
}

QString editedText(const QLineEdit *line)
{
    return keepsText(line) ? KeptText::of(line)->text() : line->text();
}

bool keepsText(const QLineEdit *line)
{
    const KeptText *kept = KeptText::of(line);
    return kept && !kept->text().isNull();
}

QWidget *WholeTextDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setMaxLength(std::numeric_limits<int>::max());
    return editor;
}

void WholeTextDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    setEditedText(line, index.data(Qt::EditRole).toString());
}

void WholeTextDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                     const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (line && keepsText(line))
        return; // nothing was typed: the long text stays as it is
    QStyledItemDelegate::setModelData(editor, model, index);
}

QString WholeTextDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (value.userType() == QMetaType::QString) {
        QString text = value.toString();
        if (text.size() > kWholeText)
            return text; // initStyleOption cuts it, then turns the line feeds of its start
    }
    return QStyledItemDelegate::displayText(value, locale);
}

void WholeTextDelegate::initStyleOption(QStyleOptionViewItem *option,
                                        const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->text.size() <= kWholeText)
        return;
    // Only the start of the text decides what a cell shows when its lines are wrapped, or when
    // its one line is elided on the right; and when it shows its first lines, not its last.
    const bool wrap = option->features & QStyleOptionViewItem::WrapText;
    const bool fromTop = !(option->displayAlignment & Qt::AlignBottom);
    if (!fromTop || (!wrap && option->textElideMode != Qt::ElideRight)) {
        option->text = withLineBreaks(option->text);
        return;
    }
    QSize cell = option->rect.size();
    if (cell.width() <= 0 || cell.height() <= 0)
        cell = QSize(kHintWidth, kHintLines * QFontMetrics(option->font).height());
    option->text = shownPart(option->text, option->font, cell, wrap);
}

} // namespace table
