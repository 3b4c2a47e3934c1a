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
    case Message::EmptyListQuestion:
        return en ? QStringLiteral("The list is empty: erase the device's memory?")
                  : QStringLiteral("A lista üres: törli az eszköz memóriáját?");
    case Message::WorkFolderFailed:
        return en ? QStringLiteral("The program cannot make its work folder in \"%1\": %2. Check that the disk is not "
                                   "full and that the folder is yours, then press Start again.")
                  : QStringLiteral("A program nem tud munkamappát létrehozni itt: „%1”: %2. Ellenőrizze, hogy a lemez "
                                   "nincs-e tele, és hogy a mappa az Öné-e, majd nyomja meg újra az Indítás gombot.");
    case Message::WorkFolderNotPrivate:
        return en ? QStringLiteral("\"%1\" is not a private folder of yours, so the program does not put its work "
                                   "files there. Remove it or make it yours alone, then press Start again.")
                  : QStringLiteral("A(z) „%1” nem az Ön saját, mások elől zárt mappája, ezért a program nem teszi bele "
                                   "a munkafájljait. Törölje, vagy tegye csak a sajátjává, majd nyomja meg újra az "
                                   "Indítás gombot.");
    case Message::ListedWorkFile:
        return en ? QStringLiteral("\"%1\" is a work file of the program, not one of your media files. Remove it from "
                                   "the list and add the original file instead.")
                  : QStringLiteral("A(z) „%1” a program munkafájlja, nem az Ön médiafájlja. Vegye ki a listából, és "
                                   "adja hozzá helyette az eredeti fájlt.");
    case Message::NotConfirmedSilent:
        return en ? QStringLiteral("No Tonalix answered on %1, so nothing was erased or sent. Check that the device is "
                                   "connected and switched on and that %1 is still its port (a device plugged in "
                                   "again may get another port), then press Start again.")
                  : QStringLiteral("A(z) %1 porton nem válaszolt Tonalix, ezért semmi sem lett törölve vagy elküldve. "
                                   "Ellenőrizze, hogy az eszköz csatlakoztatva és bekapcsolva van-e, és hogy még "
                                   "mindig a(z) %1 az ő portja (az újra csatlakoztatott eszköz másik portot kaphat), "
                                   "majd nyomja meg újra az Indítás gombot.");
    case Message::NotConfirmedAnswered:
        return en ? QStringLiteral("The device on %1 is not a Tonalix: it answered %2. Nothing was erased or sent. "
                                   "Choose the Tonalix's port (a device plugged in again may get another port), then "
                                   "press Start again.")
                  : QStringLiteral("A(z) %1 porton lévő eszköz nem Tonalix: a válasza %2 volt. Semmi sem lett törölve "
                                   "vagy elküldve. Válassza a Tonalix portját (az újra csatlakoztatott eszköz másik "
                                   "portot kaphat), majd nyomja meg újra az Indítás gombot.");
    case Message::LostWhileErasing:
        return en ? QStringLiteral("Serial port %1: the device was disconnected while it was erasing its memory. Check "
                                   "the cable, then try again.")
                  : QStringLiteral("%1 soros port: az eszköz lecsatlakozott, miközben a memóriáját törölte. Ellenőrizze "
                                   "a kábelt, majd próbálja újra.");
    case Message::PayloadEndedEarly:
        return en ? QStringLiteral("The payload file \"%1\" ended after %2 of its %3 bytes.")
                  : QStringLiteral("A(z) „%1” adatfájl %3 bájtjából csak %2 volt meg.");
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
