#pragma once

// The form of the command editor dialog.

#include <QtCore/QCoreApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

class Ui_DirectEditor
{
public:
    QPushButton *pushButton_ok;
    QPushButton *pushButton_cancel;
    QLineEdit *lineEdit_Od;
    QLineEdit *lineEdit_Addr;
    QLineEdit *lineEdit_Data;
    QGroupBox *groupBox;
    QVBoxLayout *verticalLayout;
    QComboBox *comboBox;
    QComboBox *comboBox_2;

    void setupUi(QDialog *DirectEditor)
    {
        if (DirectEditor->objectName().isEmpty())
            DirectEditor->setObjectName(QString::fromUtf8("DirectEditor"));
        DirectEditor->resize(537, 265);
        pushButton_ok = new QPushButton(DirectEditor);
        pushButton_ok->setObjectName(QString::fromUtf8("pushButton_ok"));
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
        verticalLayout = new QVBoxLayout(groupBox);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
        comboBox = new QComboBox(groupBox);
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

        retranslateUi(DirectEditor);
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
    }

private:
    static QString tr(const char *text)
    {
        return QCoreApplication::translate("DirectEditor", text);
    }
};
