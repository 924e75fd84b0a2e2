/*
 * Places a flat button as a label inside a line edit: a stretch pushes it to the right end, and
 * setUnit sizes it and widens the edit's text margin to match.
 */
#include "forms/unitlineedit.h"

#include "forms/stylesheets.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QPushButton>

UnitLineEdit::UnitLineEdit(QWidget *parent) : QLineEdit(parent)
{
    unitLabel = new QPushButton();
    unitLabel->setFlat(true);
    unitLabel->setStyleSheet(forms::styleSheet("unitlabel"));
    auto *layout = new QBoxLayout(QBoxLayout::LeftToRight);
    layout->addStretch(0);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 13, 0);
    layout->addWidget(unitLabel, 0);
    setLayout(layout);
}

UnitLineEdit::~UnitLineEdit() = default;

void UnitLineEdit::setUnit(const QString &unit)
{
    if (unit.isEmpty() || unitLabel->text() == unit)
        return;
    unitLabel->setText(unit);
    // Measured with the field's own font, so the reserved room matches the typed text's scale.
    const int width = QFontMetrics(font()).horizontalAdvance(unit);
    unitLabel->setFixedWidth(width);
    // The layout's right margin of 13 is added to the label's width: a unit 20 pixels wide gives a
    // right text margin of 33.
    const QMargins margins = layout()->contentsMargins();
    setTextMargins(margins.left(), margins.top(), width + margins.right(), margins.bottom());
}
