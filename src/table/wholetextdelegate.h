#pragma once

// The command table's delegate for its text cells.
//
// Its editor is the toolkit's line edit, but holding a cell's whole text: a line edit keeps at
// most 32,767 characters by default, so opening and closing the editor on a long Data cell would
// silently shorten the command. A text of more than kLongestEditedText characters is kept
// beside the editor rather than put into it, and stays as it is unless something is typed.
//
// It hands the style only the part of a long text that the cell can show. The style lays out,
// measures and elides all of the text it is given at every paint, which for a command of
// megabytes took seconds and hundreds of megabytes whenever its row was repainted (a click, a
// hover, a tick of its Select box). A cell shows the first lines of its text that fit its
// height, the last of them elided; the start of the text that lays out into a few lines more
// than that is drawn by the style exactly as the whole text is.

#include <QStyledItemDelegate>

class QLineEdit;

namespace table {

/// Texts up to this many characters are given to the style whole; of a longer one, the style
/// gets the start that the cell shows, at most this many characters.
constexpr int kWholeText = 4096;

/// Texts longer than this are not put into a line edit to be edited: a line edit lays out and
/// measures all of its text at once, which for a command of megabytes took seconds and hundreds
/// of megabytes. Every command a frame can carry is far shorter.
constexpr int kLongestEditedText = 65536;

/// Puts `text` into `line` to be edited. A text longer than kLongestEditedText is kept beside
/// it instead: `line` is left empty, says how many characters it keeps, and stands for them
/// until its text changes (something is typed into it, or set).
void setEditedText(QLineEdit *line, const QString &text);
/// The text `line` stands for: its own, or the long text it keeps while its text is unchanged.
QString editedText(const QLineEdit *line);
/// Whether `line` stands for a long text that it keeps.
bool keepsText(const QLineEdit *line);

class WholeTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    /// A text up to kLongestEditedText characters is edited whole; a longer one is kept, and
    /// written back only when something new was typed (see setEditedText).
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    /// A long text is shown as its start: its line ends are not looked for past that.
    QString displayText(const QVariant &value, const QLocale &locale) const override;

protected:
    /// The cell as QStyledItemDelegate describes it, with a long text cut to its shown part:
    /// both paint() and sizeHint() take their option from here.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace table
