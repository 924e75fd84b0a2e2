#pragma once

// The command table's editor for its text cells: the toolkit's line edit, but holding a cell's
// whole text. A line edit keeps at most 32,767 characters by default, so opening and closing
// the editor on a long Data cell would silently shorten the command.

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <limits>

namespace table {

class WholeTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }
};

} // namespace table
