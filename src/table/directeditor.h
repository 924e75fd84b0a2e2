#pragma once

// The editor for one command: its Order, Addr and Data parts with a choice of data type and text
// encoding. The window creates one, hidden; the row menu's "edit" action shows it with the row's
// command text.

#include <QDialog>
#include <QString>

class Ui_DirectEditor;

class DirectEditor : public QDialog
{
    Q_OBJECT
public:
    explicit DirectEditor(QWidget *parent = nullptr);
    ~DirectEditor() override;

    /// The command text handed to the editor.
    QString rowText;
    Ui_DirectEditor *ui = nullptr;
};
