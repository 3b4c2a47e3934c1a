#include "base/Languages.h"

namespace Languages {

const TTexts& Texts(int state)
{
    static const TTexts hungarian{
        QStringLiteral("Média fájlok: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi"),
        QStringLiteral("Soros port:"),
        QStringLiteral("Indítás"),
        QStringLiteral("Change language"),
    };
    static const TTexts english{
        QStringLiteral("Media files: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi"),
        QStringLiteral("Serial port:"),
        QStringLiteral("Start"),
        QStringLiteral("Válts nyelvet"),
    };
    return state == English ? english : hungarian;
}

QString StageText(int state, Stage stage)
{
    static const QStringList hungarian{
        QStringLiteral("Memória törlése..."),
        QStringLiteral("Kódolás folyamatban..."),
        QStringLiteral("Fájl ellenőrzés..."),
        QStringLiteral("Adatok küldése az eszközre..."),
        QStringLiteral("Kész!"),
    };
    static const QStringList english{
        QStringLiteral("Erasing memory..."),
        QStringLiteral("Coding in progress..."),
        QStringLiteral("File check..."),
        QStringLiteral("Data sending to the device..."),
        QStringLiteral("Success!"),
    };
    return (state == English ? english : hungarian).at(int(stage));
}

QString MessageText(int state, Message message)
{
    const bool en = state == English;
    switch (message) {
    case Message::CancelQuestion:
        return en ? QStringLiteral("Cancel the upload?") : QStringLiteral("Megszakítja a feltöltést?");
    case Message::CancelledBeforeErase:
        return en ? QStringLiteral("The upload was cancelled. The device was not erased and keeps what it had.")
                  : QStringLiteral("A feltöltés megszakítva. Az eszköz nem lett törölve, a korábbi tartalma "
                                   "megmaradt.");
    case Message::CancelledAfterErase:
        return en ? QStringLiteral("The upload was cancelled. The device's memory had already been erased: press "
                                   "Start again to load the clips.")
                  : QStringLiteral("A feltöltés megszakítva. Az eszköz memóriája már törölve lett: a hangok "
                                   "feltöltéséhez nyomja meg újra az Indítás gombot.");
    case Message::ConversionFailed:
        return en ? QStringLiteral("%1\n\nNothing was sent: the device keeps what it had. Replace the file or "
                                   "remove it from the list, then press Start again.")
                  : QStringLiteral("%1\n\nSemmi sem lett elküldve, az eszköz megtartotta a korábbi tartalmát. "
                                   "Cserélje le vagy vegye ki a fájlt a listából, majd nyomja meg újra az Indítás "
                                   "gombot.");
    case Message::NoAcknowledgement:
        return en ? QStringLiteral("The device on %1 did not acknowledge the erase command within %2 seconds. "
                                   "Check that the Tonalix is connected and switched on and that %1 is its port, "
                                   "then press Start again. The device may have been erased.")
                  : QStringLiteral("A(z) %1 porton lévő eszköz %2 másodpercen belül nem igazolta vissza a törlési "
                                   "parancsot. Ellenőrizze, hogy a Tonalix csatlakoztatva és bekapcsolva van-e, és "
                                   "hogy a(z) %1 az ő portja, majd nyomja meg újra az Indítás gombot. Lehet, hogy "
                                   "az eszköz már törölve lett.");
    case Message::NotDrained:
        return en ? QStringLiteral("The last bytes did not leave the computer on %1 within %2 seconds: the device "
                                   "may not have received the whole upload.")
                  : QStringLiteral("Az utolsó bájtok %2 másodpercen belül nem hagyták el a számítógépet a(z) %1 "
                                   "porton: lehet, hogy az eszköz nem kapta meg a teljes feltöltést.");
    case Message::NothingSent:
        return en ? QStringLiteral("Nothing was sent: the device keeps what it had.")
                  : QStringLiteral("Semmi sem lett elküldve, az eszköz megtartotta a korábbi tartalmát.");
    case Message::AlreadyErased:
        return en ? QStringLiteral("The device's memory had already been erased: once the problem is solved, press "
                                   "Start again.")
                  : QStringLiteral("Az eszköz memóriája már törölve lett: a hiba elhárítása után nyomja meg újra "
                                   "az Indítás gombot.");
    }
    return {};
}

QString PortHintText(int state, PortHint hint, const QString& ports, const QString& program, qint64 pid)
{
    const bool en = state == English;
    switch (hint) {
    case PortHint::NoPort:
        return en ? QStringLiteral("No serial port: connect the adapter. If it vanishes, brltty takes it: sudo apt "
                                   "remove brltty")
                  : QStringLiteral("Nincs soros port: csatlakoztassa az adaptert. Ha eltűnik, a brltty foglalja le: "
                                   "sudo apt remove brltty");
    case PortHint::Brltty:
        return (en ? QStringLiteral("brltty (pid %1) takes the USB adapter: sudo apt remove brltty, then plug the "
                                    "adapter in again.")
                   : QStringLiteral("A brltty (PID %1) lefoglalja az USB-adaptert: sudo apt remove brltty, majd "
                                    "dugja be újra az adaptert."))
            .arg(pid);
    case PortHint::NoPermission:
        return (en ? QStringLiteral("No access to %1 (dialout group): sudo usermod -aG dialout $USER, then log in "
                                    "again.")
                   : QStringLiteral("Nincs joga a(z) %1 porthoz (dialout csoport): sudo usermod -aG dialout $USER, "
                                    "majd jelentkezzen be újra."))
            .arg(ports);
    case PortHint::Held:
        if (!program.isEmpty() && pid > 0)
            return (en ? QStringLiteral("%1 is in use by %2 (pid %3). Close that program.")
                       : QStringLiteral("A(z) %1 portot a(z) %2 program (PID %3) használja. Zárja be a programot."))
                .arg(ports, program)
                .arg(pid);
        if (pid > 0)
            return (en ? QStringLiteral("%1 is in use by another program (pid %2). Close that program.")
                       : QStringLiteral("A(z) %1 portot egy másik program (PID %2) használja. Zárja be a programot."))
                .arg(ports)
                .arg(pid);
        return (en ? QStringLiteral("%1 is in use by another program. Close that program.")
                   : QStringLiteral("A(z) %1 portot egy másik program használja. Zárja be a programot."))
            .arg(ports);
    case PortHint::NoTonalix:
        return (en ? QStringLiteral("No Tonalix found (%1). Switch it on; after a cut-off upload, switch it off and "
                                    "on.")
                   : QStringLiteral("Nem található Tonalix (%1). Kapcsolja be; megszakadt feltöltés után kapcsolja ki "
                                    "és be."))
            .arg(ports);
    }
    return {};
}

} // namespace Languages
