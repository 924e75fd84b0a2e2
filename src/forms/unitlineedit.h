#pragma once

// A line edit that shows a short unit text ("ms") in grey inside its right end and keeps the
// typed text from running under it.

#include <QLineEdit>

class QPushButton;

class UnitLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit UnitLineEdit(QWidget *parent = nullptr);
    ~UnitLineEdit() override;

    /// Shows `unit` at the right end and reserves exactly its width (plus the right margin).
    void setUnit(const QString &unit);

    /// The unit label (a flat button that does nothing when clicked).
    QPushButton *unitLabel = nullptr;
};
