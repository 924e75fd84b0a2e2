#include "table/directeditor.h"

#include "forms/ui_directeditor.h"

DirectEditor::DirectEditor(QWidget *parent) : QDialog(parent), ui(new Ui_DirectEditor)
{
    ui->setupUi(this);
}

DirectEditor::~DirectEditor()
{
    delete ui;
}
