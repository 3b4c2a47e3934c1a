// Port enumeration when the window is shown, device detection on Timer2, and the detected device for Start.
#include "app/frmMain.h"

#include "app/Application.h"
#include "base/Languages.h"
#include "base/Text.h"
#include "serial/ComPort.h"
#include "serial/DetectionPass.h"
#include "serial/PortDiagnosis.h"
#include "serial/PortInfo.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

namespace {

// Detection as the window runs it: the passes over the ports, the hint in lStatus after a pass that found nothing,
// and the device that answered, for Start. Lives as a child of the window; the hint follows the language button.
class TDetectionState : public QObject
{
public:
    explicit TDetectionState(TForm1& form)
        : QObject(&form), Pass(form.Environment().PortNames, form.Environment().OpenUploadsFile, &form,
                               [&form](TComPort* port) { form.ComPort = port; }),
          m_form(form)
    {
        // Connected after the window's own handler, which empties lStatus: the hint then comes back in the new
        // language.
        connect(form.btnLang, &QToolButton::clicked, this, [this] { show(); });
        // The box shows what the system tells about the port chosen.
        connect(form.cbPort, &QComboBox::currentIndexChanged, this, [this](int index) {
            m_form.cbPort->setToolTip(m_form.cbPort->itemData(index, Qt::ToolTipRole).toString());
        });
        // An adapter plugged in or pulled out while detection waits: the ports are listed again at the end of the
        // tick, without waiting for the pass to end (a pass over several silent ports takes seconds).
        for (const QString& folder : Pass.Folders()) {
            if (QFileInfo(folder).isDir())
                m_watch.addPath(folder);
        }
        connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!DetectedPort.isEmpty() || m_relist)
                return;
            m_relist = Pass.ListingChanged();
        });
    }

    // Whether the ports have changed since the latest listing; asking clears it.
    bool TakeRelist() { return std::exchange(m_relist, false); }

    static TDetectionState& Of(TForm1& form)
    {
        for (QObject* child : form.children()) {
            if (auto* state = dynamic_cast<TDetectionState*>(child))
                return *state;
        }
        return *new TDetectionState(form);
    }

    TDetectionPass Pass;
    QString DetectedPort;     // the entry on which the Tonalix answered; empty until one did
    QString DetectedIdentity; // its device's identity, by which Start finds it wherever the system has put it since

    // The hint for the pass that has just ended. With no port at all, every tick ends a pass: what the system shows
    // beside the ports (a running brltty or ModemManager, an adapter brltty holds) is read again at most every few
    // seconds.
    THint EndPass()
    {
        return Pass.EndPass([this] {
            if (!m_signsRead.isValid() || m_signsRead.hasExpired(SignsMaxAgeMs)) {
                m_signs = PortDiagnosis::ReadSystemSigns(Pass.Names().Root());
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
    QFileSystemWatcher m_watch;
    bool m_relist = false;
};

// "/dev/ttyUSB0: ch341-uart, USB 1a86:7523 QinHeng Electronics USB Serial, SN A50285BI, by-id usb-1a86_..."
QString portFacts(const TDetectionPass& pass, const QString& name)
{
    const QString device = pass.Names().DevicePath(name);
    const QString facts = pass.Info(name).Describe();
    return facts.isEmpty() ? device : device + QStringLiteral(": ") + facts;
}

// Port enumeration into the port box: at start-up, and again at the end of each detection pass that found nothing,
// with the ports as they are then (an adapter plugged in meanwhile is listed, one pulled out leaves the box). An
// exception other than the port layer's is reported; the ports found until then are listed all the same.
void listPorts(TForm1& form, bool initial)
{
    QComboBox* cbPort = form.cbPort;
    if (initial) {
        cbPort->clear();
        cbPort->setEditText(QString());
    }
    TDetectionPass& pass = TDetectionState::Of(form).Pass;
    const Detection::TPortScan scan = pass.List();
    QStringList current;
    for (int i = 0; i < cbPort->count(); ++i)
        current << cbPort->itemText(i);
    // A repeated listing that finds the same ports leaves the box's entries and choice alone.
    if (initial || scan.Found != current) {
        cbPort->clear();
        cbPort->addItems(scan.Found);
        if (cbPort->count() > 0)
            cbPort->setCurrentIndex(0);
        else
            cbPort->setEditText(QString());
    }
    // The facts may change under the same name (another adapter on the same device file).
    for (int i = 0; i < cbPort->count(); ++i)
        cbPort->setItemData(i, portFacts(pass, cbPort->itemText(i)), Qt::ToolTipRole);
    cbPort->setToolTip(cbPort->itemData(cbPort->currentIndex(), Qt::ToolTipRole).toString());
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

    TDetectionState& state = TDetectionState::Of(*this);
    bool wrapped = false;
    {
        const int index = Timer2->Tag;
        const QString name = index >= 0 && index < cbPort->count() ? cbPort->itemText(index) : QString();
        pWait->setCaption(QStringLiteral("Detecting device on ") + name);
        QCoreApplication::processEvents();

        // The port object is made, probed, closed and released inside; ComPort holds it meanwhile.
        const TPortSighting seen = state.Pass.Probe(name);
        if (seen.Tonalix) {
            cbPort->setCurrentIndex(index);
            rearm = false;
            state.DetectedPort = name;
            state.DetectedIdentity = seen.Identity;
            lDetect->setCaption(Detection::DetectedText(name));
            pWait->hide();
            cbPort->setEnabled(true);
        }

        Timer2->Tag = index + 1;
        if (Timer2->Tag >= cbPort->count()) {
            Timer2->Tag = 0;
            wrapped = true;
        }
    }

    if (!rearm) {
        // Start only once the probe's port is closed and released: closing may let the window handle events.
        state.SetHint({});
        btnStart->setEnabled(true);
    }

    // A pass over every listed port found nothing: list the ports again, so that a device plugged in meanwhile is
    // probed in the next pass, and tell the user what stands in the way. An adapter plugged in or pulled out
    // meanwhile has the ports listed again at once, and the pass starts over on them.
    const bool relist = state.TakeRelist();
    if (rearm && wrapped) {
        listPorts(*this, false);
        state.SetHint(state.EndPass());
    } else if (rearm && relist) {
        listPorts(*this, false);
        Timer2->Tag = 0;
    }
    if (rearm)
        Timer2->setEnabled(true);
}

bool TForm1::PinDetectedPort(const QString& port, TPortNames& names)
{
    TDetectionState& state = TDetectionState::Of(*this);
    // A port picked or typed by the user is opened by its name, as it stands.
    if (state.DetectedPort.isEmpty() || port != state.DetectedPort)
        return true;
    // The device that answered, wherever the system has put it since: with a second adapter plugged in, the name
    // COMn may lead to another device now.
    const QString device = PortInfo::Locate(names.Root(), state.DetectedIdentity);
    if (!device.isEmpty()) {
        names = names.Pinned(port, device);
        return true;
    }
    TApplication::ShowMessage(
        TText::Of(Languages::Message::DetectedDeviceGone, QStringList{port, state.DetectedIdentity}).In(btnLang->Tag),
        QMessageBox::Warning);
    // Detection starts again, on the ports as they are now.
    state.DetectedPort.clear();
    state.DetectedIdentity.clear();
    lDetect->setCaption(QStringLiteral("..."));
    cbPort->setEnabled(false);
    btnStart->setEnabled(false);
    listPorts(*this, false);
    Timer2->Tag = 0;
    Timer2->setEnabled(true);
    return false;
}
