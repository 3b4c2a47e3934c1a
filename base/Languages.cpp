/*
 * Holds the user-visible strings of the program in Hungarian and English and picks one set by the
 * state argument, where any state other than English yields Hungarian. Texts gives a fixed set of
 * interface labels, StageText the progress line of one upload stage, and MessageText the pattern
 * of one message kind. Most patterns carry %1, %2… placeholders, which callers fill with
 * QString::arg. The audience, set through SetAudience and shared across threads through an atomic,
 * decides how messages tell the reader to try again: by pressing Start in the window, or by
 * running the command again.
 */
#include "base/Languages.h"

#include "base/Text.h"

#include <atomic>

namespace Languages {

// Both sets are function-local statics, built on the first call (thread-safely, by the language
// rules) and kept until exit, so the returned reference stays valid for the caller. The entries
// fill TTexts in its declaration order, so a new field must be added at the same position in both
// sets.
const TTexts& Texts(int state)
{
    // The filter string is a description and a pattern list joined by "|"; "*.mp*" matches any
    // extension that begins with mp.
    static const TTexts hungarian{
        QStringLiteral("Média fájlok: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi"),
        QStringLiteral("Soros port:"),
        QStringLiteral("Indítás"),
        QStringLiteral("Change language"),
        QStringLiteral("Hangerő kiegyenlítése"),
    };
    // The fourth entry of each set is written in the other language: the English set holds the
    // Hungarian phrase, and the Hungarian set holds the English one.
    static const TTexts english{
        QStringLiteral("Media files: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi"),
        QStringLiteral("Serial port:"),
        QStringLiteral("Start"),
        QStringLiteral("Válts nyelvet"),
        QStringLiteral("Even out the volume"),
    };
    // A state that is neither language, such as an out-of-range value, falls to Hungarian rather
    // than failing.
    return state == English ? english : hungarian;
}

// The Stage value is used directly as an index, so both lists must keep the order of the Stage
// enumerators and hold exactly five entries each.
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
        QStringLiteral("Erasing memory..."), QStringLiteral("Coding in progress..."),
        QStringLiteral("File check..."),     QStringLiteral("Data sending to the device..."),
        QStringLiteral("Success!"),
    };
    // at() takes int(stage), so a Stage outside 0..4 is outside both lists.
    return (state == English ? english : hungarian).at(int(stage));
}

namespace {

// An atomic so that the audience can be set on one thread and read on another without a lock;
// until SetAudience is called, messages address the window's user.
std::atomic<Audience> audience{Audience::Window};

} // namespace

void SetAudience(Audience value)
{
    // Only the wording of messages rendered after this call changes, because MessageText reads the
    // audience afresh on every call.
    audience = value;
}

Audience CurrentAudience()
{
    return audience;
}

// Returns a pattern, not the finished text: placeholders are left for the caller, except where a
// case fills its own with arg, as CancelledAfterErase does.
QString MessageText(int state, Message message)
{
    const bool en = state == English;
    // How the reader tries again, as the end of a sentence.
    const bool window = CurrentAudience() == Audience::Window;
    // Worked out before the switch, so every case that tells the reader to retry uses the same
    // clause. For example, with English and the command line as the audience, AlreadyErased
    // becomes "The device's memory had already been erased: once the problem is solved, run the
    // command again."
    const QString again = en ? (window ? QStringLiteral("press Start again") : QStringLiteral("run the command again"))
                             : (window ? QStringLiteral("nyomja meg újra az Indítás gombot")
                                       : QStringLiteral("futtassa újra a parancsot"));
    // The switch has no default, so the compiler can flag any Message enumerator left without a
    // case; a value that matches no case reaches the empty return at the end.
    switch (message) {
    case Message::CancelQuestion:
        return en ? QStringLiteral("Cancel the upload?") : QStringLiteral("Megszakítja a feltöltést?");
    // The two cancel messages differ by whether the erase had already happened; only the one after
    // the erase asks the reader to retry.
    case Message::CancelledBeforeErase:
        return en ? QStringLiteral("The upload was cancelled. The device was not erased and keeps what it had.")
                  : QStringLiteral("A feltöltés megszakítva. Az eszköz nem lett törölve, a korábbi tartalma "
                                   "megmaradt.");
    case Message::CancelledAfterErase:
        // arg fills %1 at once, so this pattern reaches the caller with no placeholder left. With
        // English and the window, the text ends "…already been erased: press Start again to load
        // the clips."
        return en ? QStringLiteral("The upload was cancelled. The device's memory had already been erased: %1 to load "
                                   "the clips.")
                        .arg(again)
                  : QStringLiteral("A feltöltés megszakítva. Az eszköz memóriája már törölve lett: a hangok "
                                   "feltöltéséhez %1.")
                        .arg(again);
    case Message::ConversionFailed:
        // The retry clause is appended with + rather than put in through arg, because arg replaces
        // the lowest-numbered placeholder, and %1 here is kept for the caller: it takes a whole
        // message of its own, which stands above a blank line.
        return en ? QStringLiteral("%1\n\nNothing was sent: the device keeps what it had. Replace the file or "
                                   "remove it from the list, then ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("%1\n\nSemmi sem lett elküldve, az eszköz megtartotta a korábbi tartalmát. "
                                   "Cserélje le vagy vegye ki a fájlt a listából, majd ") +
                        again + QStringLiteral(".");
    case Message::NoAcknowledgement:
        // %1 appears twice; a single arg call replaces every %1, so the caller passes the port
        // once and then the number of seconds for %2.
        return en ? QStringLiteral("The device on %1 did not acknowledge the erase command within %2 seconds. "
                                   "Check that the Tonalix is connected and switched on and that %1 is its port, "
                                   "then ") +
                        again + QStringLiteral(". The device may have been erased.")
                  : QStringLiteral("A(z) %1 porton lévő eszköz %2 másodpercen belül nem igazolta vissza a törlési "
                                   "parancsot. Ellenőrizze, hogy a Tonalix csatlakoztatva és bekapcsolva van-e, és "
                                   "hogy a(z) %1 az ő portja, majd ") +
                        again + QStringLiteral(". Lehet, hogy az eszköz már törölve lett.");
    case Message::NotDrained:
        // The Hungarian pattern puts %2 before %1. arg fills by number, not by position, so the
        // caller passes the port and then the seconds for either language.
        return en ? QStringLiteral("The last bytes did not leave the computer on %1 within %2 seconds: the device "
                                   "may not have received the whole upload.")
                  : QStringLiteral("Az utolsó bájtok %2 másodpercen belül nem hagyták el a számítógépet a(z) %1 "
                                   "porton: lehet, hogy az eszköz nem kapta meg a teljes feltöltést.");
    case Message::NothingSent:
        return en ? QStringLiteral("Nothing was sent: the device keeps what it had.")
                  : QStringLiteral("Semmi sem lett elküldve, az eszköz megtartotta a korábbi tartalmát.");
    case Message::AlreadyErased:
        // This pattern and the other sentence endings built from the retry clause close with a
        // period after it, since the clause itself has none.
        return en ? QStringLiteral("The device's memory had already been erased: once the problem is solved, ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("Az eszköz memóriája már törölve lett: a hiba elhárítása után ") + again +
                        QStringLiteral(".");
    case Message::EmptyListQuestion:
        return en ? QStringLiteral("The list is empty: erase the device's memory?")
                  : QStringLiteral("A lista üres: törli az eszköz memóriáját?");
    case Message::WorkFolderFailed:
        // %1 takes the folder and %2 takes the cause. The Hungarian patterns quote with „ and ”
        // where the English ones use straight quotes.
        return en ? QStringLiteral("The program cannot make its work folder in \"%1\": %2. Make that place writable "
                                   "for yourself (a disk that is full or read-only cannot take it), or set "
                                   "XDG_CACHE_HOME to a folder that is, then ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A program nem tud munkamappát létrehozni itt: „%1”: %2. Tegye írhatóvá Ön számára "
                                   "azt a helyet (a megtelt vagy csak olvasható lemez nem fogadja), vagy állítsa az "
                                   "XDG_CACHE_HOME változót egy írható mappára, majd ") +
                        again + QStringLiteral(".");
    case Message::WorkFolderNotPrivate:
        // %1 takes the folder's path; the pattern has no second value.
        return en ? QStringLiteral("\"%1\" is not a private folder of yours, so the program does not put its work "
                                   "files there. Remove it or make it yours alone, then ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A(z) „%1” nem az Ön saját, mások elől zárt mappája, ezért a program nem teszi bele "
                                   "a munkafájljait. Törölje, vagy tegye csak a sajátjává, majd ") +
                        again + QStringLiteral(".");
    case Message::ListedWorkFile:
        // A self-contained pattern that does not retry through the clause, because the reader has
        // to change the list first.
        return en ? QStringLiteral("\"%1\" is a work file of the program, not one of your media files. Remove it from "
                                   "the list and add the original file instead.")
                  : QStringLiteral("A(z) „%1” a program munkafájlja, nem az Ön médiafájlja. Vegye ki a listából, és "
                                   "adja hozzá helyette az eredeti fájlt.");
    case Message::NotConfirmedSilent:
        // The three NotConfirmed kinds are ways a port fails the check before anything is erased
        // or sent. In this kind nothing answered, so %1, the port, is the only value and appears
        // twice.
        return en ? QStringLiteral("No Tonalix answered on %1, so nothing was erased or sent. Check that the device is "
                                   "connected and switched on and that %1 is still its port (a device plugged in "
                                   "again may get another port), then ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A(z) %1 porton nem válaszolt Tonalix, ezért semmi sem lett törölve vagy elküldve. "
                                   "Ellenőrizze, hogy az eszköz csatlakoztatva és bekapcsolva van-e, és hogy még "
                                   "mindig a(z) %1 az ő portja (az újra csatlakoztatott eszköz másik portot kaphat), "
                                   "majd ") +
                        again + QStringLiteral(".");
    case Message::NotConfirmedAnswered:
        // %2 takes the answer the device gave, shown as passed in.
        return en ? QStringLiteral(
                        "The device on %1 is not a Tonalix: it answered %2. Nothing was erased or sent. "
                        "Choose the Tonalix's port (a device plugged in again may get another port), then ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A(z) %1 porton lévő eszköz nem Tonalix: a válasza %2 volt. Semmi sem lett törölve "
                                   "vagy elküldve. Válassza a Tonalix portját (az újra csatlakoztatott eszköz másik "
                                   "portot kaphat), majd ") +
                        again + QStringLiteral(".");
    case Message::NotConfirmedTalks:
        // %2 takes the data that arrived although nothing had been asked for.
        return en ? QStringLiteral("The device on %1 is not a Tonalix: it sends data when nothing was asked (%2), as a "
                                   "GPS receiver or a modem does, and the Tonalix never does. Nothing was erased or "
                                   "sent. Choose the Tonalix's port, then ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A(z) %1 porton lévő eszköz nem Tonalix: kérdezés nélkül is küld adatot (%2), "
                                   "ahogy egy GPS-vevő vagy egy modem, a Tonalix viszont soha. Semmi sem lett törölve "
                                   "vagy elküldve. Válassza a Tonalix portját, majd ") +
                        again + QStringLiteral(".");
    case Message::DetectedDeviceGone:
        // %1 takes the port and %2 a further value shown in brackets after it; here the retry
        // clause follows a semicolon-led sentence about the search starting again.
        return en ? QStringLiteral(
                        "The Tonalix found on %1 (%2) is no longer connected, so nothing was erased or sent. "
                        "The search starts again; once the device is found, ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A(z) %1 porton talált Tonalix (%2) már nincs csatlakoztatva, ezért semmi sem lett "
                                   "törölve vagy elküldve. A keresés újraindul; ha az eszköz meglett, ") +
                        again + QStringLiteral(".");
    case Message::LostWhileErasing:
        // This kind ends with a fixed "try again" in both languages instead of the
        // audience-dependent clause.
        return en ? QStringLiteral("Serial port %1: the device was disconnected while it was erasing its memory. Check "
                                   "the cable, then try again.")
                  : QStringLiteral(
                        "%1 soros port: az eszköz lecsatlakozott, miközben a memóriáját törölte. Ellenőrizze "
                        "a kábelt, majd próbálja újra.");
    case Message::PayloadEndedEarly:
        // The Hungarian pattern puts %3, the full size, before %2, the bytes read. With the values
        // "a.dat", 100 and 4000, the English text reads "The payload file "a.dat" ended after 100
        // of its 4000 bytes."
        return en ? QStringLiteral("The payload file \"%1\" ended after %2 of its %3 bytes.")
                  : QStringLiteral("A(z) „%1” adatfájl %3 bájtjából csak %2 volt meg.");

    case Message::PortNoName:
        // The open failures from here on begin "Cannot open serial port %1:" in English, all but
        // this one, which has no port to name and so no placeholder.
        return en ? QStringLiteral("Cannot open the serial port: no port name was given. Choose a port.")
                  : QStringLiteral("A soros port nem nyitható meg: nincs megadva a port neve. Válasszon portot.");
    case Message::PortNoSuchPort:
        return en ? QStringLiteral("Cannot open serial port %1: there is no such port. The device is not connected or "
                                   "the port name is unknown; connect the device or choose another port.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: nincs ilyen port. Az eszköz nincs "
                                   "csatlakoztatva, vagy a port neve ismeretlen; csatlakoztassa az eszközt, vagy "
                                   "válasszon másik portot.");
    case Message::PortNotConnected:
        return en ? QStringLiteral("Cannot open serial port %1: the device is not connected. Connect the device and "
                                   "check its cable, or choose another port.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: az eszköz nincs csatlakoztatva. "
                                   "Csatlakoztassa az eszközt, és ellenőrizze a kábelét, vagy válasszon másik portot.");
    case Message::PortNoPermission:
        // The advice names the dialout group and usermod for every platform, since nothing here
        // depends on the system.
        return en ? QStringLiteral("Cannot open serial port %1: permission denied. To get access, add your user to the "
                                   "dialout group (sudo usermod -aG dialout $USER), then log out and log in again.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: nincs hozzá jogosultsága. A hozzáféréshez "
                                   "vegye fel a felhasználóját a dialout csoportba (sudo usermod -aG dialout $USER), "
                                   "majd jelentkezzen ki, és jelentkezzen be újra.");
    case Message::PortHeld:
        return en ? QStringLiteral("Cannot open serial port %1: another program is using it. Close that program, then "
                                   "try again.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: egy másik program használja. Zárja be azt a "
                                   "programot, majd próbálja újra.");
    case Message::PortHeldBy:
        // %2 takes a description of the holder, in brackets after "using it".
        return en ? QStringLiteral("Cannot open serial port %1: another program is using it (%2). Close that program, "
                                   "then try again.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: egy másik program használja (%2). Zárja be "
                                   "azt a programot, majd próbálja újra.");
    case Message::HolderProgramPid:
        // The Holder kinds are short fragments with no closing period. They differ between the
        // languages only in "pid" against "PID" and in the wording for the lock file.
        return en ? QStringLiteral("%1, pid %2") : QStringLiteral("%1, PID %2");
    case Message::HolderPid:
        return en ? QStringLiteral("pid %1") : QStringLiteral("PID %1");
    case Message::HolderLockFile:
        return en ? QStringLiteral("lock file %1") : QStringLiteral("zárolófájl: %1");
    case Message::HolderWithLockFile:
        // Joins two holder descriptions: %1, the description, and %2, the lock file, separated by
        // a semicolon.
        return en ? QStringLiteral("%1; lock file %2") : QStringLiteral("%1; zárolófájl: %2");
    case Message::PortNotSerial:
        // %1 is the port as named and %2 the thing it turned out to be, so both are passed even
        // when they look alike.
        return en ? QStringLiteral("Cannot open serial port %1: %2 is not a serial port. Choose another port.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: a(z) %2 nem soros port. Válasszon másik "
                                   "portot.");
    case Message::PortOpenFailed:
        return en ? QStringLiteral("Cannot open serial port %1: %2. Check the device and the port, then try again.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: %2. Ellenőrizze az eszközt és a portot, majd "
                                   "próbálja újra.");
    case Message::PortOwnTerminal:
        return en ? QStringLiteral("Cannot open serial port %1: it is your own terminal, not a serial port. Choose the "
                                   "port of the device.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: ez az Ön saját terminálja, nem soros port. "
                                   "Válassza az eszköz portját.");
    case Message::PortLineSettings:
        // %2 takes the baud rate; the data bits, parity and stop bit are fixed in the text as 8,
        // none and 1, and %3 takes the cause.
        return en ? QStringLiteral(
                        "Cannot open serial port %1: it does not take the line settings %2 baud, 8 data bits, "
                        "no parity, 1 stop bit (%3). Choose another port.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: nem fogadja el a vonali beállításokat (%2 "
                                   "baud, 8 adatbit, paritás nélkül, 1 stopbit; %3). Válasszon másik portot.");
    case Message::PortWriteNotOpen:
        // The write failures name the port as %1; only PortWriteFailed takes a cause, as %2.
        return en ? QStringLiteral("Cannot write to serial port %1: the port is not open.")
                  : QStringLiteral("Nem lehet írni a(z) %1 soros portra: a port nincs megnyitva.");
    case Message::PortWriteDisconnected:
        return en ? QStringLiteral("Writing to serial port %1 failed: the device was disconnected. Check the cable, "
                                   "then try again.")
                  : QStringLiteral("Nem sikerült írni a(z) %1 soros portra: az eszköz lecsatlakozott. Ellenőrizze a "
                                   "kábelt, majd próbálja újra.");
    case Message::PortWriteTimedOut:
        return en ? QStringLiteral("Writing to serial port %1 timed out: the device stopped accepting data. Check that "
                                   "it is switched on and connected, then try again.")
                  : QStringLiteral(
                        "Az írás a(z) %1 soros portra túllépte az időkorlátot: az eszköz nem fogad több adatot. "
                        "Ellenőrizze, hogy be van-e kapcsolva, és csatlakoztatva van-e, majd próbálja "
                        "újra.");
    case Message::PortWriteCancelled:
        return en ? QStringLiteral("Writing to serial port %1 was cancelled.")
                  : QStringLiteral("A(z) %1 soros portra való írás megszakítva.");
    case Message::PortWriteFailed:
        return en ? QStringLiteral("Writing to serial port %1 failed: %2. Check the device and the port, then try "
                                   "again.")
                  : QStringLiteral("Nem sikerült írni a(z) %1 soros portra: %2. Ellenőrizze az eszközt és a portot, "
                                   "majd próbálja újra.");
    case Message::PortWriteClosed:
        return en ? QStringLiteral("Writing to serial port %1 failed: the port was closed.")
                  : QStringLiteral("Nem sikerült írni a(z) %1 soros portra: a port közben bezárult.");

    case Message::ConvertFailed:
        // A frame of three parts: %1 the file, %2 a cause from the lowercase Encoder or
        // OutputNotWritable fragments, and %3 an Advice sentence. The frame supplies both periods,
        // so those fragments end with none. For example, "x.mp3", the crash fragment and the disk
        // advice give "Cannot convert "x.mp3": the encoder crashed. Check that the disk is not
        // full and start the upload again."
        return en ? QStringLiteral("Cannot convert \"%1\": %2. %3.")
                  : QStringLiteral("A(z) „%1” nem alakítható át: %2. %3.");
    case Message::EncoderShortOutput:
        // The cause fragments begin in lowercase so that they read on after the colon of a frame.
        return en ? QStringLiteral("the encoder's output \"%1\" is shorter than a WAV header")
                  : QStringLiteral("a kódoló kimenete („%1”) rövidebb egy WAV-fejlécnél");
    case Message::EncoderBadLayout:
        return en ? QStringLiteral("the encoder's output \"%1\" is not laid out as 8-bit mono 44100 Hz PCM with the "
                                   "samples from byte 44 to its end")
                  : QStringLiteral("a kódoló kimenete („%1”) nem olyan 8 bites, monó, 44100 Hz-es PCM, amelynek "
                                   "mintái a 44. bájttól a fájl végéig tartanak");
    case Message::OutputNotWritable:
        return en ? QStringLiteral("\"%1\" cannot be written (%2)") : QStringLiteral("a(z) „%1” nem írható (%2)");
    case Message::EncoderNotStarted:
        return en ? QStringLiteral("the encoder \"%1\" could not be started: %2")
                  : QStringLiteral("a(z) „%1” kódoló nem indítható el: %2");
    case Message::EncoderCrashed:
        return en ? QStringLiteral("the encoder crashed") : QStringLiteral("a kódoló összeomlott");
    case Message::EncoderCrashedSaying:
        return en ? QStringLiteral("the encoder crashed: %1") : QStringLiteral("a kódoló összeomlott: %1");
    case Message::EncoderExitCode:
        return en ? QStringLiteral("the encoder failed with exit code %1")
                  : QStringLiteral("a kódoló hibával állt le (kilépési kód: %1)");
    case Message::EncoderExitCodeSaying:
        return en ? QStringLiteral("the encoder failed with exit code %1: %2")
                  : QStringLiteral("a kódoló hibával állt le (kilépési kód: %1): %2");
    case Message::AdviceSoundAndDisk:
        // The Advice fragments are whole sentences without a final period, which a pattern such as
        // ConvertFailed adds.
        return en ? QStringLiteral("Check that the file holds sound and that the disk is not full")
                  : QStringLiteral("Ellenőrizze, hogy a fájlban van-e hang, és hogy a lemez nincs-e tele");
    case Message::AdviceInstallEncoder:
        return en ? QStringLiteral(
                        "The encoder there does not write WAV files as ffmpeg does: install ffmpeg (on "
                        "Debian: sudo apt install ffmpeg) and let coder/ffmpeg beside the program lead to it")
                  : QStringLiteral("Az ottani kódoló nem úgy írja a WAV-fájlokat, mint az ffmpeg: telepítse az "
                                   "ffmpeg-et (Debianon: sudo apt install ffmpeg), és a program melletti "
                                   "coder/ffmpeg mutasson rá");
    case Message::AdviceDiskRestart:
        return en ? QStringLiteral("Check that the disk is not full and start the upload again")
                  : QStringLiteral("Ellenőrizze, hogy a lemez nincs-e tele, és indítsa újra a feltöltést");
    case Message::AdviceRunSetup:
        return en ? QStringLiteral("Install ffmpeg (on Debian: sudo apt install ffmpeg); if it is installed, "
                                   "reinstall this program, whose coder/ffmpeg leads to it")
                  : QStringLiteral("Telepítse az ffmpeg-et (Debianon: sudo apt install ffmpeg); ha már telepítve van, "
                                   "telepítse újra ezt a programot, amelynek coder/ffmpeg fájlja arra mutat");
    case Message::AdviceCheckMedia:
        return en ? QStringLiteral("Check that the file exists and is a sound or video file that can be played, or "
                                   "remove it from the list")
                  : QStringLiteral("Ellenőrizze, hogy a fájl létezik-e, és lejátszható hang- vagy videofájl-e, vagy "
                                   "vegye ki a listából");
    case Message::ConversionCancelled:
        // %1 takes the file whose conversion was stopped.
        return en ? QStringLiteral("The conversion of \"%1\" was cancelled.")
                  : QStringLiteral("A(z) „%1” átalakítása megszakítva.");

    case Message::ExecCancelledBeforeStart:
        // The Exec fragments are lowercase causes with no period, shaped to follow a colon like
        // the other cause fragments.
        return en ? QStringLiteral("the operation was cancelled before the program was started")
                  : QStringLiteral("a műveletet a program indítása előtt megszakították");
    case Message::ExecCancelledAndStopped:
        return en ? QStringLiteral("the operation was cancelled and the program stopped")
                  : QStringLiteral("a műveletet megszakították, a program leállt");
    case Message::ExecFileMissing:
        return en ? QStringLiteral("the file does not exist") : QStringLiteral("a fájl nem létezik");
    case Message::ExecIsFolder:
        return en ? QStringLiteral("it is a folder, not a program") : QStringLiteral("ez egy mappa, nem program");
    case Message::ExecNotExecutable:
        return en ? QStringLiteral("the file is not executable") : QStringLiteral("a fájl nem futtatható");
    case Message::ExecCrashed:
        return en ? QStringLiteral("the program ended abnormally (it crashed or was killed)")
                  : QStringLiteral("a program rendellenesen ért véget (összeomlott, vagy leállították)");
    case Message::ExecExitCode:
        // %1 takes the exit code.
        return en ? QStringLiteral("the program ended with exit code %1")
                  : QStringLiteral("a program %1 kilépési kóddal ért véget");

    case Message::PayloadWriteFailed:
        // %1 takes the file and %2 a cause, which stands as a sentence of its own before the
        // advice.
        return en ? QStringLiteral("Cannot write the payload file \"%1\". %2. Free some disk space and start the "
                                   "upload again.")
                  : QStringLiteral("A(z) „%1” adatfájl nem írható. %2. Szabadítson fel helyet a lemezen, és indítsa "
                                   "újra a feltöltést.");
    case Message::PayloadReadFailed:
        return en ? QStringLiteral("Cannot read \"%1\". %2. Convert the file again and start the upload again.")
                  : QStringLiteral("A(z) „%1” nem olvasható. %2. Alakítsa át újra a fájlt, és indítsa újra a "
                                   "feltöltést.");
    case Message::PayloadSourceShrank:
        // %2 is where the file ended and %3 the size it should have had; the Hungarian text keeps
        // the same numbering.
        return en ? QStringLiteral("Cannot read \"%1\": the file ends at byte %2, before its size of %3 bytes. It was "
                                   "changed while it was read; start the upload again.")
                  : QStringLiteral("A(z) „%1” nem olvasható: a fájl %2 bájt után véget ér, pedig %3 bájtosnak kellene "
                                   "lennie. Olvasás közben megváltozott; indítsa újra a feltöltést.");

    case Message::KindFolder:
        // The Kind fragments carry their own article, so that they fit "it is %1, not a regular
        // file": with KindPipe, the English text reads "it is a named pipe, not a regular file".
        return en ? QStringLiteral("a folder") : QStringLiteral("egy mappa");
    case Message::KindPipe:
        return en ? QStringLiteral("a named pipe") : QStringLiteral("egy nevesített cső (FIFO)");
    case Message::KindLink:
        return en ? QStringLiteral("a symbolic link") : QStringLiteral("egy szimbolikus link");
    case Message::KindSocket:
        return en ? QStringLiteral("a socket") : QStringLiteral("egy socket");
    case Message::KindDevice:
        return en ? QStringLiteral("a device") : QStringLiteral("egy eszközfájl");
    case Message::WorkFileIsNot:
        return en ? QStringLiteral("it is %1, not a regular file") : QStringLiteral("ez %1, nem közönséges fájl");
    case Message::WorkFileReplaced:
        // WorkFileReplaced and PayloadContentChanged are lowercase causes without a period, shaped
        // to fit PayloadChanged's %2.
        return en ? QStringLiteral("another file has taken its place")
                  : QStringLiteral("egy másik fájl került a helyére");
    case Message::PayloadContentChanged:
        return en ? QStringLiteral("its bytes are no longer those that were prepared")
                  : QStringLiteral("a tartalma már nem az, ami elkészült");
    case Message::PayloadChanged:
        // %1 takes the file and %2 the cause, followed by the retry clause after a semicolon.
        return en ? QStringLiteral("The payload file \"%1\" was changed after it was prepared: %2. Something else "
                                   "writes in the program's work folder; ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A(z) „%1” adatfájl az elkészülte után megváltozott: %2. Valami más is ír a "
                                   "program munkamappájába; ") +
                        again + QStringLiteral(".");
    case Message::WorkDiskFull:
        // %1 takes the folder and %2 the system's reason, in brackets.
        return en ? QStringLiteral("The disk that holds the work folder \"%1\" is full (%2): the converted files do "
                                   "not fit. Free some space on it, then ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A(z) „%1” munkamappát tartalmazó lemez megtelt (%2): az átalakított fájlok nem "
                                   "férnek el rajta. Szabadítson fel helyet, majd ") +
                        again + QStringLiteral(".");
    case Message::FolderNotMade:
        return en ? QStringLiteral("the folder \"%1\" cannot be made (%2)")
                  : QStringLiteral("a(z) „%1” mappa nem hozható létre (%2)");
    case Message::StateNotRecorded:
        // %1 takes the port and %2 a cause such as the StateFile fragments below, which end
        // without a period so that they read inside this sentence.
        return en ? QStringLiteral("The program cannot note that an upload to %1 is under way, so it did not erase "
                                   "the device: %2. Without that note, a program that ended during the upload could "
                                   "not close it on the device afterwards. Once that is mended, ") +
                        again + QStringLiteral(".")
                  : QStringLiteral("A program nem tudja feljegyezni, hogy feltöltés folyik a(z) %1 portra, ezért nem "
                                   "törölte az eszközt: %2. E feljegyzés nélkül egy feltöltés közben leállt program "
                                   "utólag nem tudná lezárni a feltöltést az eszközön. A hiba elhárítása után ") +
                        again + QStringLiteral(".");
    case Message::StateFileIs:
        // %2 takes a Kind fragment, so the text reads, for example, ""state" is a folder, not a
        // regular file; remove it" with the file's name as %1.
        return en ? QStringLiteral("\"%1\" is %2, not a regular file; remove it")
                  : QStringLiteral("a(z) „%1” %2, nem közönséges fájl; törölje");
    case Message::StateFileTooLarge:
        // %2 takes the size in bytes as the caller formats it.
        return en ? QStringLiteral("\"%1\" holds %2 bytes, far more than the program ever writes there; remove it")
                  : QStringLiteral("a(z) „%1” %2 bájtos, sokkal nagyobb annál, amit a program valaha ír bele; "
                                   "törölje");
    case Message::StateFileNotWritten:
        return en ? QStringLiteral("\"%1\" cannot be written (%2)") : QStringLiteral("a(z) „%1” nem írható (%2)");
    case Message::StateLockBusy:
        return en ? QStringLiteral("another copy of the program has kept \"%1\" locked for seconds")
                  : QStringLiteral("a program egy másik példánya másodpercek óta zárolva tartja ezt: „%1”");
    case Message::StateIgnored:
        // %1 takes the reason, and the pattern closes with its own period.
        return en ? QStringLiteral("The program's note of cut-off uploads is not read: %1.")
                  : QStringLiteral("A program nem olvassa a megszakadt feltöltések feljegyzését: %1.");
    case Message::PortStaleExclusive:
        // This variant names the program that keeps the terminal open, as %2; the Alone variant
        // below is used without that value and suggests kinds of providers instead.
        return en ? QStringLiteral("Cannot open serial port %1: it is still marked for one program only (exclusive "
                                   "mode), yet no program holds its lock. A program that has ended left the mark, "
                                   "and it stays while the program that keeps the terminal open runs (%2): restart "
                                   "that program to clear it, then try again.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: még mindig egyetlen programnak van "
                                   "fenntartva (kizárólagos mód), de egy program sem zárolja. A jelölést egy már "
                                   "leállt program hagyta ott, és addig marad, amíg a terminált nyitva tartó "
                                   "program fut (%2): indítsa újra azt a programot, majd próbálja újra.");
    case Message::PortStaleExclusiveAlone:
        return en ? QStringLiteral("Cannot open serial port %1: it is still marked for one program only (exclusive "
                                   "mode), yet no program holds its lock. A program that has ended left the mark, "
                                   "and it stays while the terminal is open: restart the program that provides it "
                                   "(socat, ser2net, the virtual machine), then try again.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: még mindig egyetlen programnak van "
                                   "fenntartva (kizárólagos mód), de egy program sem zárolja. A jelölést egy már "
                                   "leállt program hagyta ott, és addig marad, amíg a terminál nyitva van: indítsa "
                                   "újra az azt biztosító programot (socat, ser2net, virtuális gép), majd próbálja "
                                   "újra.");
    case Message::PortLockUnreadable:
        // %2, the lock file, appears twice, once in the reason and once in the removal command; %3
        // takes the cause of the failed read.
        return en ? QStringLiteral("Cannot open serial port %1: its lock file %2 cannot be read (%3), so it cannot "
                                   "be told whether another program uses the port. If none does, remove the lock "
                                   "file (sudo rm %2), then try again.")
                  : QStringLiteral("A(z) %1 soros port nem nyitható meg: a(z) %2 zárolófájl nem olvasható (%3), így "
                                   "nem tudható, használja-e más program a portot. Ha egyik sem, törölje a "
                                   "zárolófájlt (sudo rm %2), majd próbálja újra.");

    case Message::CannotOpenFile:
        // The two file patterns are the same English text for either state.
        return QStringLiteral("Cannot open file \"%1\". %2");
    case Message::CannotCreateFile:
        return QStringLiteral("Cannot create file \"%1\". %2");

    case Message::LoudnessNotMeasured:
        // %1 takes the file; the Saying variant adds %2, a reason in brackets.
        return en ? QStringLiteral("Cannot even out the volume of \"%1\": its loudness could not be measured.")
                  : QStringLiteral("A(z) „%1” hangereje nem egyenlíthető ki: a hangossága nem mérhető.");
    case Message::LoudnessNotMeasuredSaying:
        return en ? QStringLiteral("Cannot even out the volume of \"%1\": its loudness could not be measured (%2).")
                  : QStringLiteral("A(z) „%1” hangereje nem egyenlíthető ki: a hangossága nem mérhető (%2).");

    case Message::StatusTimeLeft:
        // Status fragments with %1 inserted as given; About and AtLeast differ only in how sure
        // the estimate is.
        return en ? QStringLiteral("(%1 left)") : QStringLiteral("(még %1)");
    case Message::LineTimeAbout:
        return en ? QStringLiteral("On the line: about %1") : QStringLiteral("A vonalon: kb. %1");
    case Message::LineTimeAtLeast:
        return en ? QStringLiteral("On the line: at least %1") : QStringLiteral("A vonalon: legalább %1");

    case Message::UnexpectedError:
        // A generic text with no placeholder, given as it is in either language.
        return en ? QStringLiteral("An unexpected error occurred.") : QStringLiteral("Váratlan hiba történt.");
    }
    // Reached only by a Message value that matches no case; the caller then gets an empty pattern.
    return {};
}

} // namespace Languages
