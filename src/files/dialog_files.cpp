// Placeholder: the command-file and message-log members of Dialog are being written.
#include "app/dialog.h"

void Dialog::setupMessageTable() {}
int Dialog::takeMessageRow() { return 0; }
void Dialog::addSendMessage(const QString &) {}
void Dialog::addReceiveMessage(const QString &) {}
void Dialog::on_pushButton_ClearMessage_clicked() {}
void Dialog::on_pushButton_SaveMessage_clicked() {}
void Dialog::on_pushButton_SaveCommand_clicked() {}
void Dialog::on_pushButton_LoadCommand_clicked() {}
