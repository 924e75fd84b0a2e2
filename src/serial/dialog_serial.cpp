// Placeholder: the serial-link members of Dialog are being written.
#include "app/dialog.h"

void Dialog::setupSerialLink() {}
void Dialog::refreshPortList() {}
QString Dialog::readSerialCommValue(int) { return {}; }
void Dialog::openPort() {}
void Dialog::closePort() {}
bool Dialog::splitReceivedFrames(const QString &) { return false; }
void Dialog::serial_receiveData() {}
void Dialog::Timer1_Out_Event() {}
void Dialog::on_pushButton_OpenCom_clicked() {}
