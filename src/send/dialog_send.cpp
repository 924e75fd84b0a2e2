// Placeholder: the sending members of Dialog are being written.
#include "app/dialog.h"

void Dialog::sendCommand(const QString &) {}
void Dialog::sendFrames(const QByteArray &) {}
void Dialog::endLoop() {}
void Dialog::SendOne() {}
void Dialog::on_pushButton_SendAll_clicked() {}
void Dialog::on_pushButton_Start_Loop_clicked() {}
void Dialog::Timer2_Out_Event() {}
