#pragma once

// Clicks a command row's Send button or Select box the way the mouse does: a press and a
// release on the control in the table's viewport, through the table's cell controls.

#include "commandrow/commandrow.h"
#include "support/modalcatcher.h"
#include "support/testwindow.h"
#include "table/commandcellcontrols.h"
#include "ui/commandtable.h"

#include <QTableWidget>
#include <QTest>

/// The controls that draw the Select boxes and Send buttons of `table`, or null.
inline table::CommandCellControls *commandCellControls(QTableWidget *table)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        if (auto *controls =
                qobject_cast<table::CommandCellControls *>(table->itemDelegateForColumn(column)))
            return controls;
    }
    return nullptr;
}

/// Clicks the centre of a control's click area; false when the row has no such control.
inline bool clickCommandControl(QTableWidget *table, int row, bool send)
{
    table::CommandCellControls *controls = commandCellControls(table);
    if (!controls || row < 0 || row >= table->rowCount())
        return false;
    table->scrollToItem(table->item(row, commandrow::NameColumn));
    const QRect rect = send ? controls->sendButtonRect(row) : controls->selectBoxRect(row);
    if (rect.isEmpty())
        return false;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

/// Clicks the Send button of `row`.
inline bool clickSendButton(QTableWidget *table, int row)
{
    return clickCommandControl(table, row, true);
}

/// Clicks the Select box of `row`, which toggles it.
inline bool clickSelectBox(QTableWidget *table, int row)
{
    return clickCommandControl(table, row, false);
}

/// Clicks the Send button of `row` and returns the row that the click reports to the window
/// (the row that is sent), or -1 when none. The row is sent too; with no port open the window
/// says so in a box that is answered here.
inline int sendClickReportsRow(QObject &window, QTableWidget *table, int row)
{
    table::CommandCellControls *controls = commandCellControls(table);
    if (!controls)
        return -1;
    int reported = -1;
    const QMetaObject::Connection connection =
        QObject::connect(&partOf<ui::CommandTable>(window), &ui::CommandTable::sendRequested,
                         controls, [&](int sent) { reported = sent; });
    {
        ModalCatcher boxes;
        clickSendButton(table, row);
    }
    QObject::disconnect(connection);
    return reported;
}
