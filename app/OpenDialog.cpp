#include "app/OpenDialog.h"

#include <QFileDialog>

TOpenDialog::TOpenDialog(QWidget* owner) : QObject(owner), m_owner(owner) {}

TOpenDialog::~TOpenDialog() = default;

QFileDialog* TOpenDialog::Dialog()
{
    if (!m_dialog)
        m_dialog = new QFileDialog(m_owner);
    return m_dialog;
}

bool TOpenDialog::Execute()
{
    return false;
}
