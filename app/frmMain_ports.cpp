// Port enumeration when the window is shown, and device detection on Timer2.
#include "app/frmMain.h"

#include "app/Application.h"
#include "serial/ComPort.h"
#include "serial/Detection.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

namespace {

// Keeps the port object of one operation in TForm1::ComPort and releases it when the operation ends, however it
// ends.
class TPortLease
{
public:
    TPortLease(TComPort*& slot, TComPort* port) : m_slot(slot), m_port(port) { m_slot = m_port; }
    ~TPortLease()
    {
        if (m_slot == m_port)
            m_slot = nullptr;
        delete m_port;
    }
    TPortLease(const TPortLease&) = delete;
    TPortLease& operator=(const TPortLease&) = delete;
    TComPort& operator*() const { return *m_port; }
    TComPort* operator->() const { return m_port; }

private:
    TComPort*& m_slot;
    TComPort* m_port;
};

// Port enumeration into the port box: at start-up, and again after a detection pass that found nothing. An
// exception other than the port layer's is reported; the ports found until then are listed all the same.
void listPorts(TForm1& form, bool initial)
{
    QComboBox* cbPort = form.cbPort;
    if (initial) {
        cbPort->clear();
        cbPort->setEditText(QString());
    }
    Detection::TPortScan scan;
    {
        TPortLease port(form.ComPort, new TComPort(&form, form.Environment().PortNames));
        scan = Detection::ScanPorts(*port);
    }
    QStringList current;
    for (int i = 0; i < cbPort->count(); ++i)
        current << cbPort->itemText(i);
    // A repeated listing that finds the same ports leaves the box alone.
    if (initial || scan.Found != current) {
        cbPort->clear();
        cbPort->addItems(scan.Found);
        if (cbPort->count() > 0)
            cbPort->setCurrentIndex(0);
        else
            cbPort->setEditText(QString());
    }
    if (scan.Error)
        TApplication::HandleException(scan.Error);
}

} // namespace

void TForm1::FormShow(QObject* /*Sender*/)
{
    listPorts(*this, true);
}

void TForm1::Timer2Timer(QObject* /*Sender*/)
{
    pWait->show();
    btnStart->setEnabled(false);
    pWait->move(width() / 2 - pWait->width() / 2, height() / 2 - pWait->height() / 2);
    Timer2->setEnabled(false);
    bool rearm = true;

    bool wrapped = false;
    {
        TPortLease port(ComPort, new TComPort(this, Environment().PortNames));
        const int index = Timer2->Tag;
        const QString name = index >= 0 && index < cbPort->count() ? cbPort->itemText(index) : QString();
        pWait->setCaption(QStringLiteral("Detecting device on ") + name);
        QCoreApplication::processEvents();

        if (Detection::ProbeDevice(*port, name)) {
            cbPort->setCurrentIndex(index);
            rearm = false;
            lDetect->setCaption(QStringLiteral("Tonalix detected on ") + name + QStringLiteral("!"));
            pWait->hide();
            btnStart->setEnabled(true);
            cbPort->setEnabled(true);
        }

        Timer2->Tag = index + 1;
        if (Timer2->Tag >= cbPort->count()) {
            Timer2->Tag = 0;
            wrapped = true;
        }
        port->Close();
    }

    // A pass over every listed port found nothing: list the ports again, so that a device plugged in after
    // start-up is probed too.
    if (rearm && wrapped)
        listPorts(*this, false);
    if (rearm)
        Timer2->setEnabled(true);
}
