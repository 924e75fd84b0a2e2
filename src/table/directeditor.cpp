#include "table/directeditor.h"

#include "commandrow/expectation.h"
#include "forms/ui_directeditor.h"
#include "table/wholetextdelegate.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace {
constexpr int kNumber = 0;
constexpr int kString = 1;

/// An expected reply that does not read, as the reply fields show it to be mended: the text of
/// its group without "(expect" and ")", and its time when it gives one that reads (else
/// `*withinMs` is left as it is).
QString unreadExpectation(const QString &group, int *withinMs)
{
    static const QRegularExpression parts(QStringLiteral("^\\(\\s*expect(.*?)\\)?$"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression within(QStringLiteral("(?:^|\\s)within\\s+(\\S*?)\\s*(?:ms)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString body = parts.match(group).captured(1).trimmed();
    const QRegularExpressionMatch time = within.match(body);
    if (time.hasMatch()) {
        bool ok = false;
        const int ms = time.captured(1).toInt(&ok);
        if (ok && ms >= 1 && ms <= commandrow::kMaxReplyMs)
            *withinMs = ms;
        body = body.left(int(time.capturedStart())).trimmed();
    }
    return body;
}
} // namespace

DirectEditor::DirectEditor(QWidget *parent) : QDialog(parent), ui(new Ui_DirectEditor)
{
    ui->setupUi(this);
    // Enter in a field means "ok"; "cancel" is never the default.
    ui->pushButton_ok->setDefault(true);
    ui->pushButton_cancel->setAutoDefault(false);
    connect(ui->pushButton_ok, &QPushButton::clicked, this, &DirectEditor::onOk);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &DirectEditor::reject);
    connect(ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DirectEditor::onDataTypeChanged);
    connect(ui->lineEdit_Data, &QLineEdit::textChanged, this, &DirectEditor::updateDataType);
}

DirectEditor::~DirectEditor()
{
    delete ui;
}

void DirectEditor::openFor(const QString &order, const QString &addr, const QString &data,
                           bool delayRow, const QString &remarks)
{
    m_delayRow = delayRow;
    m_order = order;
    m_addr = addr;
    m_data = data;
    m_remarks = remarks;
    showExpectation(remarks);
    {
        // The row's Data is hex, as the table shows it.
        const QSignalBlocker blocker(ui->comboBox);
        ui->comboBox->setCurrentIndex(kNumber);
        m_dataType = kNumber;
    }
    table::setEditedText(ui->lineEdit_Od, order);
    table::setEditedText(ui->lineEdit_Addr, delayRow ? QString() : addr);
    table::setEditedText(ui->lineEdit_Data, data);
    // A delay row stays one: its "++" is fixed, it has no Addr, and its Data is milliseconds.
    ui->lineEdit_Od->setReadOnly(delayRow);
    ui->lineEdit_Addr->setEnabled(!delayRow);
    ui->lineEdit_ExpectReply->setEnabled(!delayRow);
    ui->spinBox_ExpectMs->setEnabled(!delayRow);
    updateDataType();
    setModal(false);
    show();
    raise();
    activateWindow();
    ui->lineEdit_Data->setFocus();
}

codec::TextEncoding DirectEditor::encoding() const
{
    switch (ui->comboBox_2->currentIndex()) {
    case 1:
        return codec::TextEncoding::Gbk;
    case 2:
        return codec::TextEncoding::Unicode;
    default:
        return codec::TextEncoding::Gb2312;
    }
}

QString DirectEditor::encodingName() const
{
    return ui->comboBox_2->currentText();
}

bool DirectEditor::showsText() const
{
    return m_dataType == kString;
}

void DirectEditor::tell(const QString &text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Message"), text, QMessageBox::Ok,
                    this);
    box.exec();
}

void DirectEditor::onDataTypeChanged(int index)
{
    if (index == m_dataType)
        return;
    const QString field = ui->lineEdit_Data->text();
    QString converted;
    QString problem;
    if (index == kString) {
        // Hex to text: only when the bytes are text in the chosen encoding.
        const std::optional<QByteArray> bytes = codec::parseHexPairs(field);
        const std::optional<QString> text =
            bytes ? codec::decodeText(*bytes, encoding()) : std::nullopt;
        if (text)
            converted = *text;
        else
            problem = QStringLiteral("The data is not text in %1!").arg(encodingName());
    } else {
        const codec::TextBytes bytes = codec::encodeText(field, encoding());
        if (bytes.ok())
            converted = codec::hexPairs(bytes.bytes);
        else
            problem = QStringLiteral("\"%1\" is not in %2!").arg(bytes.refused, encodingName());
    }
    if (!problem.isEmpty()) {
        // The field keeps what it holds, and the type stays what the field is.
        {
            const QSignalBlocker blocker(ui->comboBox);
            ui->comboBox->setCurrentIndex(m_dataType);
        }
        tell(problem);
        return;
    }
    m_dataType = index;
    ui->lineEdit_Data->setText(converted);
}

void DirectEditor::updateDataType()
{
    // A kept Data leaves its field empty; a change of the field lets it go.
    const QLineEdit *data = ui->lineEdit_Data;
    const bool kept = table::keepsText(data) && data->text().isEmpty();
    ui->groupBox->setEnabled(!m_delayRow && !kept);
}

void DirectEditor::showExpectation(const QString &remarks)
{
    const commandrow::ExpectRemark found = commandrow::findExpectation(remarks);
    int withinMs = commandrow::kDefaultReplyMs;
    QString pattern;
    if (found.valid) {
        pattern = found.expectation.pattern.text();
        withinMs = found.expectation.withinMs;
    } else if (found.found) {
        // Shown as written, so that "ok" tells what is wrong with it and the user can mend it.
        pattern = unreadExpectation(remarks.mid(found.begin, found.end - found.begin), &withinMs);
    }
    ui->lineEdit_ExpectReply->setText(pattern);
    ui->spinBox_ExpectMs->setValue(withinMs);
}

bool DirectEditor::acceptedRemarks(QString *remarks)
{
    if (m_delayRow) {
        *remarks = m_remarks;
        return true;
    }
    const QString text = ui->lineEdit_ExpectReply->text();
    if (text.trimmed().isEmpty()) {
        *remarks = commandrow::withExpectation(m_remarks, nullptr);
        return true;
    }
    commandrow::Expectation expectation;
    QString error;
    if (!commandrow::ReplyPattern::parse(text, &expectation.pattern, &error)) {
        tell(QStringLiteral("The expected reply does not read: %1!").arg(error));
        return false;
    }
    expectation.withinMs = ui->spinBox_ExpectMs->value();
    *remarks = commandrow::withExpectation(m_remarks, &expectation);
    return true;
}

void DirectEditor::onOk()
{
    QString order = table::editedText(ui->lineEdit_Od);
    QString addr = table::editedText(ui->lineEdit_Addr);
    QString data = table::editedText(ui->lineEdit_Data);
    if (m_delayRow) {
        static const QRegularExpression wholeNumber(QStringLiteral("^\\s*\\d+\\s*$"));
        if (!wholeNumber.match(data).hasMatch()) {
            tell(QStringLiteral("The delay must be a whole number of milliseconds!"));
            return;
        }
        addr.clear();
        data = data.trimmed();
    } else if (showsText()) {
        const codec::TextBytes bytes = codec::encodeText(data, encoding());
        if (!bytes.ok()) {
            tell(QStringLiteral("\"%1\" is not in %2!").arg(bytes.refused, encodingName()));
            return;
        }
        data = codec::hexPairs(bytes.bytes);
    }
    QString remarks;
    if (!acceptedRemarks(&remarks))
        return;
    accept();
    emit commandAccepted(order, addr, data, remarks);
}
