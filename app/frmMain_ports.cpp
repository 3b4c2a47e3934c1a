// Port enumeration when the window is shown, and device detection on Timer2.
#include "app/frmMain.h"

#include "app/Application.h"
#include "serial/ComPort.h"
#include "serial/Detection.h"
#include "serial/OpenUploads.h"
#include "serial/PortDiagnosis.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>

namespace {

// What detection has seen of the ports it could not use, and the hint it shows in lStatus after a pass that
// found nothing. Lives as a child of the window; the hint follows the language button.
class TDetectionNotes : public QObject
{
public:
    explicit TDetectionNotes(TForm1& form) : QObject(&form), m_form(form)
    {
        // Connected after the window's own handler, which empties lStatus: the hint then comes back in the new
        // language.
        connect(form.btnLang, &QToolButton::clicked, this, [this] { show(); });
    }

    static TDetectionNotes& Of(TForm1& form)
    {
        for (QObject* child : form.children()) {
            if (auto* notes = dynamic_cast<TDetectionNotes*>(child))
                return *notes;
        }
        return *new TDetectionNotes(form);
    }

    TPassNotes Pass;

    // The hint for the pass that has just ended. With no port at all, every tick ends a pass: what the system shows
    // beside the ports (a USB serial device, a running brltty) is read again at most every few seconds.
    THint EndPass(const TSystemRoot& root)
    {
        return PortDiagnosis::Diagnose(Pass.EndPass(), [&] {
            if (!m_signsRead.isValid() || m_signsRead.hasExpired(SignsMaxAgeMs)) {
                m_signs = PortDiagnosis::ReadSystemSigns(root);
                m_signsRead.start();
            }
            return m_signs;
        });
    }

    void SetHint(const THint& hint)
    {
        m_hint = hint;
        show();
    }

private:
    // Two lines across the window between the port box and the file progress bar; the commands in it can be
    // selected and copied. A font that needs more lines covers the progress bars, idle during detection.
    void show()
    {
        TLabel* lStatus = m_form.lStatus;
        if (m_hint.Kind == THintKind::None) {
            if (m_shown) {
                lStatus->setWordWrap(false);
                lStatus->setTextInteractionFlags(Qt::NoTextInteraction);
                lStatus->setAutoFillBackground(false);
                lStatus->setGeometry(m_home);
                lStatus->setCaption(QString());
                m_shown = false;
            }
            return;
        }
        if (!m_shown)
            m_home = lStatus->geometry();
        lStatus->setWordWrap(true);
        lStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lStatus->setCaption(PortDiagnosis::HintText(m_form.btnLang->Tag, m_hint));
        const int top = m_form.cbPort->geometry().bottom() + 2;
        const int width = m_form.width() - 16;
        const int height = lStatus->heightForWidth(width);
        const bool covers = top + height > m_form.pbFile->y();
        lStatus->setAutoFillBackground(covers);
        if (covers)
            lStatus->raise();
        lStatus->setGeometry(8, top, width, height);
        m_shown = true;
    }

    static constexpr qint64 SignsMaxAgeMs = 2000;

    TForm1& m_form;
    THint m_hint;
    bool m_shown = false;
    QRect m_home; // where lStatus is when no hint shows
    PortDiagnosis::TSystemSigns m_signs;
    QElapsedTimer m_signsRead;
};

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
    TDetectionNotes::Of(form).Pass.NoteListing(scan.Troubles);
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

    TDetectionNotes& notes = TDetectionNotes::Of(*this);
    bool wrapped = false;
    {
        TPortLease port(ComPort, new TComPort(this, Environment().PortNames));
        const int index = Timer2->Tag;
        const QString name = index >= 0 && index < cbPort->count() ? cbPort->itemText(index) : QString();
        pWait->setCaption(QStringLiteral("Detecting device on ") + name);
        QCoreApplication::processEvents();

        const TOpenUploads uploads(Environment().OpenUploadsFile);
        const Detection::TProbe probe = Detection::Probe(*port, name, &uploads);
        if (probe.Found) {
            cbPort->setCurrentIndex(index);
            rearm = false;
            lDetect->setCaption(Detection::DetectedText(name));
            pWait->hide();
            cbPort->setEnabled(true);
        } else if (!name.isEmpty()) {
            notes.Pass.NoteProbe(probe.Trouble);
        }

        Timer2->Tag = index + 1;
        if (Timer2->Tag >= cbPort->count()) {
            Timer2->Tag = 0;
            wrapped = true;
        }
        port->Close();
    }

    if (!rearm) {
        // Start only once the probe's port is closed and released: closing may let the window handle events.
        notes.SetHint({});
        btnStart->setEnabled(true);
    }

    // A pass over every listed port found nothing: list the ports again, so that a device plugged in after
    // start-up is probed too, and tell the user what stands in the way.
    if (rearm && wrapped) {
        listPorts(*this, false);
        notes.SetHint(notes.EndPass(Environment().PortNames.Root()));
    }
    if (rearm)
        Timer2->setEnabled(true);
}
