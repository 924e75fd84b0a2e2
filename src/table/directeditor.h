#pragma once

// The editor for one command row: its Order, Addr and Data parts, with the Data shown as hex
// ("number") or as text in a chosen encoding ("string"), and the reply the row expects with its
// time. The window creates one, hidden; the row menu's "edit" entry fills it from a row and shows
// it without blocking the window. "ok" checks the fields and hands the row's new parts and
// remarks on by commandAccepted; the window writes them to the row the editor was opened for.
// "cancel" (or closing) changes nothing.

#include "codec/textencoding.h"

#include <QDialog>
#include <QString>

class Ui_DirectEditor;

class DirectEditor : public QDialog
{
    Q_OBJECT
public:
    explicit DirectEditor(QWidget *parent = nullptr);
    ~DirectEditor() override;

    /// Fills the fields with a row's parts, Data as hex, and the expected reply in its remarks
    /// (empty, and 500 ms, when they hold none), and shows the editor. A delay row keeps its "++"
    /// and takes its pause as whole milliseconds; it expects no reply, so its reply fields are
    /// disabled and its remarks stay as they are. A part too long for a field
    /// (table::kLongestEditedText) is kept as it is unless something is typed into its field;
    /// while the Data is kept, its type cannot be switched.
    void openFor(const QString &order, const QString &addr, const QString &data, bool delayRow,
                 const QString &remarks = QString());
    /// Whether the editor was opened for a delay row.
    bool editsDelayRow() const { return m_delayRow; }

    /// The encoding chosen in the editor.
    codec::TextEncoding encoding() const;

    /// The command text of the row the editor was opened for: its Order, Addr and Data.
    QString rowText() const { return m_order + m_addr + m_data; }
    Ui_DirectEditor *ui = nullptr;

signals:
    /// "ok" with valid fields: the row's new Order, Addr and Data (Data as hex pairs), and its
    /// remarks with the expected reply of the reply fields (or none, when the pattern field is
    /// empty) in place of the one they held; their other remarks stay as they were.
    void commandAccepted(const QString &order, const QString &addr, const QString &data,
                         const QString &remarks);

private:
    void onOk();
    void onDataTypeChanged(int index);
    /// A box over the editor titled "Message"; returns when the user closed it.
    void tell(const QString &text);
    bool showsText() const;
    QString encodingName() const;

    /// Whether the data type can be switched: not for a delay row, nor for a kept Data.
    void updateDataType();

    /// Fills the reply fields from the expected reply in `remarks`.
    void showExpectation(const QString &remarks);
    /// The remarks "ok" hands on: the row's with the reply fields' expectation; false, with the
    /// reason told, when the pattern does not read.
    bool acceptedRemarks(QString *remarks);

    bool m_delayRow = false;
    QString m_order; ///< the parts of the row the editor was opened for
    QString m_addr;
    QString m_data;
    QString m_remarks;
    int m_dataType = 0; ///< the data type the Data field holds now (0 number, 1 string)
};
