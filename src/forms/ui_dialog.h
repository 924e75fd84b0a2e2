/*
 * Builds the dialog's whole widget tree and hands it out as plain pointers; it sets sizes, fonts,
 * positions and starting texts, but adds no table rows, combo box items or message model. setupUi
 * has to run first: it creates the widgets from the outside in, has retranslateUi fill in the
 * texts, and connects the dialog's slots last. The private helpers supply both methods with fonts,
 * margins, panel buttons and translated text. Each widget's chain of parents ends at the dialog,
 * which therefore deletes them all.
 */
#pragma once

// The main window's form: a command table and a message table on the left, a fixed-width control
// panel on the right. Built in code, in the order and shape a form compiler would give it, so
// every widget is reached by its object name and the on_<object>_<signal> slots bind by name.

#include "forms/unitlineedit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>
#include <QtGui/QFont>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

// The pointers below have no value until setupUi has run, and nothing resets them when the dialog
// is destroyed, so they may be used only in between.
class Ui_Dialog
{
public:
    QHBoxLayout *horizontalLayout;
    QFrame *frame_4;
    QVBoxLayout *verticalLayout;
    QWidget *widget;
    QVBoxLayout *verticalLayout_5;
    QTableWidget *tableWidget_Register;
    QWidget *widget_2;
    QVBoxLayout *verticalLayout_6;
    QLabel *label_11;
    QFrame *line_2;
    // A plain view in spite of its name: unlike tableWidget_Register it has no items of its own
    // and shows nothing until it is given a model.
    QTableView *tableWidget_Message;
    QFrame *frame_2;
    QVBoxLayout *verticalLayout_3;
    QFrame *frame_7;
    QGridLayout *gridLayout_2;
    QLabel *label_Baudrate;
    QLineEdit *lineEdit_SBytes;
    QLabel *label_Comm;
    QComboBox *comboBox_Baudrate;
    QLabel *label_SBytes;
    QComboBox *comboBox_Parity;
    QComboBox *comboBox_Comm;
    QLabel *label_CRC_EN;
    QCheckBox *checkBox_CRC_EN;
    QLabel *label_Parity;
    QPushButton *pushButton_OpenCom;
    QPushButton *pushButton_LoadCommand;
    QPushButton *pushButton_SaveCommand;
    QPushButton *pushButton_SendAll;
    QPushButton *pushButton_ClearMessage;
    QPushButton *pushButton_SaveMessage;
    QFrame *frame_3;
    QGridLayout *gridLayout;
    UnitLineEdit *lineEdit_CycleTime;
    QLabel *label_StepValue;
    UnitLineEdit *lineEdit_StepValue;
    QLabel *label_CycleTime;
    QFrame *line;
    QPushButton *pushButton_Start_Loop;

    // Call this once for a dialog: a widget takes only one layout, and a second run would create a
    // second set of children under the same object names. The order of creation matters too, since
    // Qt's default tab order follows it.
    void setupUi(QDialog *Dialog)
    {
        // A name the caller has already given the dialog is kept.
        if (Dialog->objectName().isEmpty())
            Dialog->setObjectName(QString::fromUtf8("Dialog"));
        Dialog->resize(1444, 801);
        // The least width has room for both columns: 800 for frame_4 and 292 for frame_2 make
        // 1092, which leaves 108 pixels for margins, spacing and a wider left side.
        Dialog->setMinimumSize(QSize(1200, 800));
        const QFont windowFont = arial(10, false);
        const QFont tableFont = arial(9, false);
        const QFont headingFont = arial(12, true);
        const QFont labelFont = arial(11, true);
        const QFont fieldFont = arial(11, false);
        // Children that set no font of their own, such as checkBox_CRC_EN, inherit this one.
        Dialog->setFont(windowFont);
        Dialog->setAutoFillBackground(true);

        // Constructing the layout with the dialog as its parent also installs it, so no setLayout
        // call follows. The frames then stand from left to right in the order they are added.
        horizontalLayout = new QHBoxLayout(Dialog);
        horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));

        frame_4 = new QFrame(Dialog);
        frame_4->setObjectName(QString::fromUtf8("frame_4"));
        frame_4->setMinimumSize(QSize(800, 0));
        frame_4->setFont(windowFont);
        frame_4->setFrameShape(QFrame::StyledPanel);
        frame_4->setFrameShadow(QFrame::Raised);
        frame_4->setMidLineWidth(0);
        verticalLayout = new QVBoxLayout(frame_4);
        verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));

        widget = new QWidget(frame_4);
        widget->setObjectName(QString::fromUtf8("widget"));
        widget->setMinimumSize(QSize(800, 0));
        verticalLayout_5 = new QVBoxLayout(widget);
        verticalLayout_5->setObjectName(QString::fromUtf8("verticalLayout_5"));
        // This margin faces the top margin of widget_2, also 9, so the gap between the register
        // table and the message heading is 18 pixels plus the spacing of verticalLayout.
        setBottomMargin(verticalLayout_5, 9);
        tableWidget_Register = new QTableWidget(widget);
        tableWidget_Register->setObjectName(QString::fromUtf8("tableWidget_Register"));
        tableWidget_Register->setMinimumSize(QSize(700, 200));
        // 16777215 is Qt's largest widget size and means no upper limit.
        tableWidget_Register->setMaximumSize(QSize(16777215, 16777215));
        tableWidget_Register->setFont(tableFont);
        // With this policy a right click shows no menu by itself; the table emits
        // customContextMenuRequested, and a slot has to open one.
        tableWidget_Register->setContextMenuPolicy(Qt::CustomContextMenu);
        verticalLayout_5->addWidget(tableWidget_Register);
        verticalLayout->addWidget(widget);

        widget_2 = new QWidget(frame_4);
        widget_2->setObjectName(QString::fromUtf8("widget_2"));
        widget_2->setMinimumSize(QSize(800, 0));
        verticalLayout_6 = new QVBoxLayout(widget_2);
        verticalLayout_6->setObjectName(QString::fromUtf8("verticalLayout_6"));
        setTopMargin(verticalLayout_6, 9);
        label_11 = new QLabel(widget_2);
        label_11->setObjectName(QString::fromUtf8("label_11"));
        label_11->setFont(headingFont);
        verticalLayout_6->addWidget(label_11);
        line_2 = new QFrame(widget_2);
        line_2->setObjectName(QString::fromUtf8("line_2"));
        // The visible line is the top border drawn by this style sheet. The rule has no selector,
        // so it would also reach children of the frame, of which there are none.
        line_2->setStyleSheet(
            QString::fromUtf8("border-top: 1px solid #eeeeee; background-color: transparent; "));
        line_2->setFrameShape(QFrame::HLine);
        line_2->setFrameShadow(QFrame::Sunken);
        verticalLayout_6->addWidget(line_2);
        tableWidget_Message = new QTableView(widget_2);
        tableWidget_Message->setObjectName(QString::fromUtf8("tableWidget_Message"));
        tableWidget_Message->setMinimumSize(QSize(700, 0));
        tableWidget_Message->setFont(tableFont);
        verticalLayout_6->addWidget(tableWidget_Message);
        verticalLayout->addWidget(widget_2);
        horizontalLayout->addWidget(frame_4);

        frame_2 = new QFrame(Dialog);
        frame_2->setObjectName(QString::fromUtf8("frame_2"));
        // Equal least and greatest widths fix the panel at 292 pixels, so all width gained by
        // enlarging the window goes to frame_4.
        frame_2->setMinimumSize(QSize(292, 0));
        frame_2->setMaximumSize(QSize(292, 16777215));
        frame_2->setFrameShape(QFrame::StyledPanel);
        frame_2->setFrameShadow(QFrame::Raised);
        verticalLayout_3 = new QVBoxLayout(frame_2);
        verticalLayout_3->setObjectName(QString::fromUtf8("verticalLayout_3"));
        {
            // Only the left and right margins change; the style's top and bottom values are read
            // and written back. The braces let the same four names be declared again for the next
            // layout.
            int l, t, r, b;
            verticalLayout_3->getContentsMargins(&l, &t, &r, &b);
            verticalLayout_3->setContentsMargins(12, t, 9, b);
        }

        frame_7 = new QFrame(frame_2);
        frame_7->setObjectName(QString::fromUtf8("frame_7"));
        frame_7->setMaximumSize(QSize(272, 256));
        frame_7->setFrameShape(QFrame::StyledPanel);
        frame_7->setFrameShadow(QFrame::Raised);
        gridLayout_2 = new QGridLayout(frame_7);
        gridLayout_2->setObjectName(QString::fromUtf8("gridLayout_2"));
        {
            int l, t, r, b;
            gridLayout_2->getContentsMargins(&l, &t, &r, &b);
            gridLayout_2->setContentsMargins(l, 0, r, 0);
        }
        // The cells below are added out of order, and their place comes from the row and column
        // numbers alone: port in row 0, baud rate in 1, parity in 2, CRC in 3 and start bytes in
        // 5, with nothing in row 4.
        label_Baudrate = new QLabel(frame_7);
        label_Baudrate->setObjectName(QString::fromUtf8("label_Baudrate"));
        label_Baudrate->setFont(labelFont);
        gridLayout_2->addWidget(label_Baudrate, 1, 0, 1, 1);
        // Created before the combo boxes, so the default tab order reaches this field ahead of
        // them although it sits in the lowest row.
        lineEdit_SBytes = new QLineEdit(frame_7);
        lineEdit_SBytes->setObjectName(QString::fromUtf8("lineEdit_SBytes"));
        lineEdit_SBytes->setMinimumSize(QSize(140, 0));
        lineEdit_SBytes->setMaximumSize(QSize(170, 30));
        lineEdit_SBytes->setFont(fieldFont);
        gridLayout_2->addWidget(lineEdit_SBytes, 5, 1, 1, 1);
        label_Comm = new QLabel(frame_7);
        label_Comm->setObjectName(QString::fromUtf8("label_Comm"));
        label_Comm->setFont(labelFont);
        gridLayout_2->addWidget(label_Comm, 0, 0, 1, 1);
        comboBox_Baudrate = new QComboBox(frame_7);
        comboBox_Baudrate->setObjectName(QString::fromUtf8("comboBox_Baudrate"));
        comboBox_Baudrate->setMinimumSize(QSize(140, 0));
        comboBox_Baudrate->setMaximumSize(QSize(170, 30));
        comboBox_Baudrate->setFont(fieldFont);
        gridLayout_2->addWidget(comboBox_Baudrate, 1, 1, 1, 1);
        label_SBytes = new QLabel(frame_7);
        label_SBytes->setObjectName(QString::fromUtf8("label_SBytes"));
        label_SBytes->setMinimumSize(QSize(105, 0));
        label_SBytes->setFont(labelFont);
        gridLayout_2->addWidget(label_SBytes, 5, 0, 1, 1);
        comboBox_Parity = new QComboBox(frame_7);
        comboBox_Parity->setObjectName(QString::fromUtf8("comboBox_Parity"));
        comboBox_Parity->setMinimumSize(QSize(140, 0));
        comboBox_Parity->setMaximumSize(QSize(170, 30));
        comboBox_Parity->setFont(fieldFont);
        gridLayout_2->addWidget(comboBox_Parity, 2, 1, 1, 1);
        comboBox_Comm = new QComboBox(frame_7);
        comboBox_Comm->setObjectName(QString::fromUtf8("comboBox_Comm"));
        comboBox_Comm->setMinimumSize(QSize(140, 0));
        comboBox_Comm->setMaximumSize(QSize(170, 30));
        comboBox_Comm->setFont(fieldFont);
        gridLayout_2->addWidget(comboBox_Comm, 0, 1, 1, 1);
        label_CRC_EN = new QLabel(frame_7);
        label_CRC_EN->setObjectName(QString::fromUtf8("label_CRC_EN"));
        label_CRC_EN->setFont(labelFont);
        gridLayout_2->addWidget(label_CRC_EN, 3, 0, 1, 1);
        checkBox_CRC_EN = new QCheckBox(frame_7);
        checkBox_CRC_EN->setObjectName(QString::fromUtf8("checkBox_CRC_EN"));
        checkBox_CRC_EN->setIconSize(QSize(26, 26));
        // Set before the slots are connected, so a slot bound by name does not run for this
        // starting state; code that depends on it must read the box itself.
        checkBox_CRC_EN->setChecked(true);
        gridLayout_2->addWidget(checkBox_CRC_EN, 3, 1, 1, 1);
        label_Parity = new QLabel(frame_7);
        label_Parity->setObjectName(QString::fromUtf8("label_Parity"));
        label_Parity->setFont(labelFont);
        gridLayout_2->addWidget(label_Parity, 2, 0, 1, 1);
        verticalLayout_3->addWidget(frame_7);

        // Each call also appends its button to verticalLayout_3, so the order of these lines is
        // the order on screen.
        pushButton_OpenCom = panelButton(frame_2, "pushButton_OpenCom", headingFont);
        pushButton_LoadCommand = panelButton(frame_2, "pushButton_LoadCommand", headingFont);
        pushButton_SaveCommand = panelButton(frame_2, "pushButton_SaveCommand", headingFont);
        pushButton_SendAll = panelButton(frame_2, "pushButton_SendAll", headingFont);
        pushButton_ClearMessage = panelButton(frame_2, "pushButton_ClearMessage", headingFont);
        pushButton_SaveMessage = panelButton(frame_2, "pushButton_SaveMessage", headingFont);

        frame_3 = new QFrame(frame_2);
        frame_3->setObjectName(QString::fromUtf8("frame_3"));
        frame_3->setMaximumSize(QSize(272, 108));
        frame_3->setFrameShape(QFrame::StyledPanel);
        frame_3->setFrameShadow(QFrame::Raised);
        gridLayout = new QGridLayout(frame_3);
        gridLayout->setObjectName(QString::fromUtf8("gridLayout"));
        lineEdit_CycleTime = new UnitLineEdit(frame_3);
        lineEdit_CycleTime->setObjectName(QString::fromUtf8("lineEdit_CycleTime"));
        lineEdit_CycleTime->setMinimumSize(QSize(120, 0));
        lineEdit_CycleTime->setMaximumSize(QSize(157, 30));
        lineEdit_CycleTime->setFont(fieldFont);
        gridLayout->addWidget(lineEdit_CycleTime, 1, 1, 1, 1);
        label_StepValue = new QLabel(frame_3);
        label_StepValue->setObjectName(QString::fromUtf8("label_StepValue"));
        label_StepValue->setFont(labelFont);
        gridLayout->addWidget(label_StepValue, 2, 0, 1, 1);
        lineEdit_StepValue = new UnitLineEdit(frame_3);
        lineEdit_StepValue->setObjectName(QString::fromUtf8("lineEdit_StepValue"));
        lineEdit_StepValue->setMinimumSize(QSize(120, 0));
        lineEdit_StepValue->setMaximumSize(QSize(157, 30));
        lineEdit_StepValue->setFont(fieldFont);
        gridLayout->addWidget(lineEdit_StepValue, 2, 1, 1, 1);
        label_CycleTime = new QLabel(frame_3);
        label_CycleTime->setObjectName(QString::fromUtf8("label_CycleTime"));
        label_CycleTime->setFont(labelFont);
        gridLayout->addWidget(label_CycleTime, 1, 0, 1, 1);
        line = new QFrame(frame_3);
        line->setObjectName(QString::fromUtf8("line"));
        line->setMinimumSize(QSize(252, 0));
        line->setMaximumSize(QSize(16777215, 16777215));
        line->setStyleSheet(
            QString::fromUtf8("border-top: 1px solid #d9dfe7; background-color: transparent;"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        gridLayout->addWidget(line, 0, 0, 1, 1);
        verticalLayout_3->addWidget(frame_3);

        // Made only after frame_3 has been added, which puts this button beneath the two time
        // fields.
        pushButton_Start_Loop = panelButton(frame_2, "pushButton_Start_Loop", headingFont);
        horizontalLayout->addWidget(frame_2);

        // The texts go in before the slots are connected, so filling the line edits does not
        // trigger slots bound to their signals by name.
        retranslateUi(Dialog);
        // Has to stay last: it looks for existing children by object name, so a widget created or
        // named later would not be bound. A renamed widget loses its slot without a compile error.
        QMetaObject::connectSlotsByName(Dialog);
    }

    // May be called again after setupUi, for instance when the language changes. It also writes
    // the three line edits, so another call replaces what the user typed there with the starting
    // values.
    void retranslateUi(QDialog *Dialog)
    {
        Dialog->setWindowTitle(tr("Dialog"));
        // The two leading blanks belong to the text a translation is looked up by, so a catalogue
        // entry must have them as well.
        label_11->setText(tr("  Message"));
        label_Baudrate->setText(tr("Baudrate:"));
        lineEdit_SBytes->setText(tr("0x5A,0xA5"));
        label_Comm->setText(tr("Com Port:"));
        label_SBytes->setText(tr("Start Bytes:"));
        label_CRC_EN->setText(tr("CRC Enable:"));
        // The box has no text because label_CRC_EN beside it is its caption.
        checkBox_CRC_EN->setText(QString());
        label_Parity->setText(tr("Parity:"));
        pushButton_OpenCom->setText(tr("Open Com Port"));
        pushButton_LoadCommand->setText(tr("Load Command"));
        pushButton_SaveCommand->setText(tr("Save Command"));
        pushButton_SendAll->setText(tr("Send All"));
        pushButton_ClearMessage->setText(tr("Clear Message"));
        pushButton_SaveMessage->setText(tr("Save Message"));
        lineEdit_CycleTime->setText(tr("1000"));
        label_StepValue->setText(tr("Interval:"));
        lineEdit_StepValue->setText(tr("1000"));
        label_CycleTime->setText(tr("Circle Delay:"));
        pushButton_Start_Loop->setText(tr("Start Loop"));
    }

private:
    // This class is no QObject and inherits no tr, so the context is named here. Translations must
    // be filed under "Dialog"; a text without one comes back unchanged.
    static QString tr(const char *text) { return QCoreApplication::translate("Dialog", text); }

    static QFont arial(int pointSize, bool bold)
    {
        QFont font;
        font.setFamily(QString::fromUtf8("Arial"));
        font.setPointSize(pointSize);
        if (bold) {
            font.setBold(true);
            // 75 is QFont::Bold on the weight scale of Qt 5, the same weight that setBold has just
            // set.
            font.setWeight(75);
        }
        return font;
    }

    // setContentsMargins takes all four sides, so the other three are read first. The layout must
    // already belong to a widget, because its unset margins come from that widget's style; writing
    // them back fixes them, and a later change of style no longer moves them.
    static void setTopMargin(QLayout *layout, int top)
    {
        int l, t, r, b;
        layout->getContentsMargins(&l, &t, &r, &b);
        layout->setContentsMargins(l, top, r, b);
    }

    // Works as setTopMargin does, for the lower side: if the style gives 11 all round, a call with
    // 9 leaves 11, 11, 11 and 9.
    static void setBottomMargin(QLayout *layout, int bottom)
    {
        int l, t, r, b;
        layout->getContentsMargins(&l, &t, &r, &b);
        layout->setContentsMargins(l, t, r, bottom);
    }

    // Needs verticalLayout_3 to exist already, since the button is placed there whatever `parent`
    // is. `name` must match the member and the slot's middle part, or the slot is not bound.
    QPushButton *panelButton(QFrame *parent, const char *name, const QFont &font)
    {
        auto *button = new QPushButton(parent);
        button->setObjectName(QString::fromUtf8(name));
        button->setMinimumSize(QSize(272, 48));
        button->setMaximumSize(QSize(272, 48));
        button->setFont(font);
        verticalLayout_3->addWidget(button);
        return button;
    }
};

namespace Ui {
// Adds nothing to Ui_Dialog; the namespace lets a window class that is itself called Dialog use
// this form without a clash of names.
class Dialog : public Ui_Dialog
{
};
} // namespace Ui
