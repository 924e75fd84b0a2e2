/*
 * Builds the widgets of a dialog in code: three captioned text fields, a titled group with two
 * drop-down lists, and two buttons. setupUi creates them and keeps the pointers in public members,
 * then calls retranslateUi for the visible texts. retranslateUi can run again on its own, for
 * instance after a language change, but only once setupUi has run, since it writes through those
 * pointers.
 */
#pragma once

// The form of the command editor dialog.

#include <QtCore/QCoreApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

class Ui_DirectEditor
{
public:
    // These pointers are uninitialised until setupUi has run. The widgets are children of the
    // dialog or of the group box, so Qt deletes them with their parent and this class needs no
    // destructor.
    QPushButton *pushButton_ok;
    QPushButton *pushButton_cancel;
    QLineEdit *lineEdit_Od;
    QLineEdit *lineEdit_Addr;
    QLineEdit *lineEdit_Data;
    QGroupBox *groupBox;
    QVBoxLayout *verticalLayout;
    QComboBox *comboBox;
    QComboBox *comboBox_2;
    // Captions of the three fields, in the room left of them.
    QLabel *label_Od;
    QLabel *label_Addr;
    QLabel *label_Data;

    void setupUi(QDialog *DirectEditor)
    {
        if (DirectEditor->objectName().isEmpty())
            DirectEditor->setObjectName(QString::fromUtf8("DirectEditor"));
        DirectEditor->resize(537, 265);
        pushButton_ok = new QPushButton(DirectEditor);
        pushButton_ok->setObjectName(QString::fromUtf8("pushButton_ok"));
        // The dialog itself has no layout: its direct children sit at fixed pixel positions and
        // stay put when it is resized.
        pushButton_ok->setGeometry(QRect(140, 220, 93, 28));
        pushButton_cancel = new QPushButton(DirectEditor);
        pushButton_cancel->setObjectName(QString::fromUtf8("pushButton_cancel"));
        pushButton_cancel->setGeometry(QRect(300, 220, 93, 28));
        lineEdit_Od = new QLineEdit(DirectEditor);
        lineEdit_Od->setObjectName(QString::fromUtf8("lineEdit_Od"));
        lineEdit_Od->setGeometry(QRect(90, 50, 111, 31));
        lineEdit_Addr = new QLineEdit(DirectEditor);
        lineEdit_Addr->setObjectName(QString::fromUtf8("lineEdit_Addr"));
        lineEdit_Addr->setGeometry(QRect(90, 100, 111, 31));
        lineEdit_Data = new QLineEdit(DirectEditor);
        lineEdit_Data->setObjectName(QString::fromUtf8("lineEdit_Data"));
        lineEdit_Data->setGeometry(QRect(90, 160, 341, 31));
        groupBox = new QGroupBox(DirectEditor);
        groupBox->setObjectName(QString::fromUtf8("groupBox"));
        groupBox->setGeometry(QRect(270, 40, 141, 101));
        // Constructed with the group box as parent, the layout installs itself there and places
        // both lists, so they need no geometry.
        verticalLayout = new QVBoxLayout(groupBox);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        comboBox = new QComboBox(groupBox);
        // Empty items reserve the indexes that retranslateUi fills: setItemText ignores an index
        // that does not exist, so a new entry needs a line in both methods.
        comboBox->addItem(QString());
        comboBox->addItem(QString());
        comboBox->setObjectName(QString::fromUtf8("comboBox"));
        verticalLayout->addWidget(comboBox);
        comboBox_2 = new QComboBox(groupBox);
        comboBox_2->addItem(QString());
        comboBox_2->addItem(QString());
        comboBox_2->addItem(QString());
        comboBox_2->setObjectName(QString::fromUtf8("comboBox_2"));
        verticalLayout->addWidget(comboBox_2);
        label_Od = new QLabel(DirectEditor);
        label_Od->setObjectName(QString::fromUtf8("label_Od"));
        label_Od->setGeometry(QRect(20, 50, 66, 31));
        label_Od->setBuddy(lineEdit_Od);
        label_Addr = new QLabel(DirectEditor);
        label_Addr->setObjectName(QString::fromUtf8("label_Addr"));
        label_Addr->setGeometry(QRect(20, 100, 66, 31));
        label_Addr->setBuddy(lineEdit_Addr);
        label_Data = new QLabel(DirectEditor);
        label_Data->setObjectName(QString::fromUtf8("label_Data"));
        label_Data->setGeometry(QRect(20, 160, 66, 31));
        label_Data->setBuddy(lineEdit_Data);

        retranslateUi(DirectEditor);
        // A slot of the dialog named on_pushButton_ok_clicked would be connected here by that
        // name, so this must follow the setObjectName calls, and renaming an object breaks the
        // match.
        QMetaObject::connectSlotsByName(DirectEditor);
    }

    void retranslateUi(QDialog *DirectEditor)
    {
        DirectEditor->setWindowTitle(tr("Dialog"));
        pushButton_ok->setText(tr("ok"));
        pushButton_cancel->setText(tr("cancel"));
        groupBox->setTitle(tr("Data Type"));
        comboBox->setItemText(0, tr("number"));
        comboBox->setItemText(1, tr("string"));
        comboBox_2->setItemText(0, tr("GB2312"));
        comboBox_2->setItemText(1, tr("GBK"));
        comboBox_2->setItemText(2, tr("Unicode"));
        label_Od->setText(tr("Order:"));
        label_Addr->setText(tr("Addr:"));
        label_Data->setText(tr("Data:"));
    }

private:
    // The context must stay "DirectEditor" for existing translations of these texts to be found.
    static QString tr(const char *text)
    {
        return QCoreApplication::translate("DirectEditor", text);
    }
};
