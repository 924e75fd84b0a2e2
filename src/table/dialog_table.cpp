// Placeholder: the command-table members of Dialog are being written.
#include "app/dialog.h"

void Dialog::setupCommandTable() {}
void Dialog::styleTable(QTableWidget *, int, int) {}
void Dialog::setCellText(QTableWidget *, int, int, const QString &, bool, bool, bool) {}
void Dialog::setCellCheckBox(QTableWidget *, int, int, bool) {}
void Dialog::setCellSendButton(QTableWidget *, int, int) {}
bool Dialog::isCellChecked(QTableWidget *, int, int) const { return false; }
QString Dialog::rowCommandText(int) const { return {}; }
void Dialog::insertEmptyRow(int) {}
void Dialog::fillRow(const QStringList &, int) {}
void Dialog::setupRowMenu() {}
void Dialog::On_tableWidget_Register_textchange() {}
void Dialog::on_tableWidget_Register_cellChanged(int, int) {}
void Dialog::tableRegisterContexMenuRequested(QPoint) {}
void Dialog::SlotRegisterMenuClicked(QAction *) {}
