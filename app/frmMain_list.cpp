// The upload list's handlers: adding, deleting, moving and drawing rows.
#include "app/frmMain.h"

void TForm1::btnAddClick(QObject* /*Sender*/) {}
void TForm1::lbFilesDrawItem(QPainter& /*Canvas*/, int /*Index*/, const QRect& /*Rect*/, TListBox::DrawState /*State*/) {}
void TForm1::btnDelClick(QObject* /*Sender*/) {}
void TForm1::btnUpClick(QObject* /*Sender*/) {}
void TForm1::btnDownClick(QObject* /*Sender*/) {}
void TForm1::lbFilesDropFiles(const QStringList& /*Paths*/) {}
