/*
 * Holds the command line's messages in Hungarian and English, keyed by TCliText. The private
 * pattern picks one language's text for a kind and leaves %1, %2 and so on open. Text fills them
 * from the values it is given, through FillPlaceholders. All lists every kind by counting the enum
 * from its first value up to Interrupted, so the tests can check both languages for each text.
 * Nothing here keeps state: each call builds its result anew.
 */
#include "cli/CliTexts.h"

#include "base/Text.h"

namespace CliTexts {

namespace {

// Returns the raw pattern of a kind with its placeholders still unfilled. Within this file only
// Text calls it, so callers outside see only filled texts.
QString pattern(int language, TCliText text)
{
    // Only language 1 means English. 0 and any other number, such as 2 or -1, fall to the
    // Hungarian texts.
    const bool en = language == 1;
    // Every case returns, so no case falls through to the next one.
    switch (text) {
    case TCliText::Help:
        // The help uses %1 twice, both times for the program's name, which is the single value
        // CommandLine's Run passes. Run also drops the text's final newline with chopped(1) before
        // printing it.
        return en ? QStringLiteral(
                        "Usage: %1 [options] FILE...\n"
                        "       %1 --list\n"
                        "\n"
                        "Loads sound clips into the Tonalix over a serial port, on the same core as the Ravelon\n"
                        "Sound Uploader window: every FILE is converted with ffmpeg, the device is found on its\n"
                        "port (or taken from --port), confirmed and erased, and the clips are sent in the order\n"
                        "given. Nothing is erased unless every file could be converted and prepared first.\n"
                        "\n"
                        "Options:\n"
                        "  --port NAME    upload to the device on this port (COM3, or a device path such as\n"
                        "                 /dev/ttyUSB0); repeatable: every port named, all at once\n"
                        "  --all          upload to every port on which a Tonalix answers, all at once\n"
                        "  --list         show every port seen, what was found there, and the hint the window\n"
                        "                 would show\n"
                        "  --dry-run      convert and prepare only: each file's payload size, how long it\n"
                        "                 plays and its time on the line, and the total; no port is opened\n"
                        "  --even-volume  bring each clip up to use the 8-bit range, and the clips to one\n"
                        "                 loudness, before the 8-bit step (the window's \"Even out the\n"
                        "                 volume\")\n"
                        "  --lang hu|en   the language of the messages (default: Hungarian when your locale\n"
                        "                 is Hungarian, else English)\n"
                        "  --help         this text\n"
                        "\n"
                        "Ctrl-C (and SIGTERM, SIGHUP) cancels: every upload in progress is closed on the device,\n"
                        "the work files are removed. A closed output (| head) ends nothing.\n"
                        "\n"
                        "Exit status:\n"
                        "  0    every device holds the list (--list: a Tonalix answered)\n"
                        "  1    the upload failed on at least one device (the summary names it)\n"
                        "  2    the command line is wrong\n"
                        "  3    no Tonalix answered\n"
                        "  4    a file could not be converted or prepared: nothing was sent to any device\n"
                        "  130  cancelled\n")
                  : QStringLiteral(
                        "Használat: %1 [kapcsolók] FÁJL...\n"
                        "           %1 --list\n"
                        "\n"
                        "Hangokat tölt fel a Tonalixra soros porton át, ugyanarra a magra építve, mint a\n"
                        "Ravelon Sound Uploader ablaka: minden FÁJLT átalakít az ffmpeg-gel, megkeresi az\n"
                        "eszközt a portján (vagy a --port szerinti portot használja), ellenőrzi, törli a\n"
                        "memóriáját, majd a megadott sorrendben elküldi a hangokat. Semmi sem törlődik, amíg\n"
                        "minden fájl átalakítása és előkészítése sikeresen be nem fejeződött.\n"
                        "\n"
                        "Kapcsolók:\n"
                        "  --port NÉV     feltöltés az ezen a porton lévő eszközre (COM3, vagy eszközútvonal,\n"
                        "                 például /dev/ttyUSB0); többször is megadható: minden megnevezett\n"
                        "                 portra egyszerre\n"
                        "  --all          feltöltés egyszerre minden portra, amelyen Tonalix válaszol\n"
                        "  --list         minden látott port, és hogy mi található rajta, valamint a tipp,\n"
                        "                 amelyet az ablak mutatna\n"
                        "  --dry-run      csak átalakítás és előkészítés: minden fájl adatmérete, játékideje\n"
                        "                 és ideje a vonalon, valamint az összesen; egyetlen port sem nyílik\n"
                        "                 meg\n"
                        "  --even-volume  minden hang kihasználja a 8 bites tartományt, és a hangok egy\n"
                        "                 hangosságra kerülnek a 8 bitre alakítás előtt (az ablak\n"
                        "                 „Hangerő kiegyenlítése” beállítása)\n"
                        "  --lang hu|en   az üzenetek nyelve (alapértelmezés: magyar, ha a területi beállítás\n"
                        "                 magyar, egyébként angol)\n"
                        "  --help         ez a leírás\n"
                        "\n"
                        "A Ctrl-C (és a SIGTERM, SIGHUP) megszakít: minden folyamatban lévő feltöltés lezárul\n"
                        "az eszközön, a munkafájlok törlődnek. A lezárt kimenet (| head) nem állít meg semmit.\n"
                        "\n"
                        "Kilépési kód:\n"
                        "  0    minden eszközön rajta van a lista (--list: válaszolt Tonalix)\n"
                        "  1    legalább egy eszközre nem sikerült a feltöltés (az összesítés megnevezi)\n"
                        "  2    hibás a parancssor\n"
                        "  3    nem válaszolt Tonalix\n"
                        "  4    egy fájlt nem lehetett átalakítani vagy előkészíteni: egyik eszköz sem kapott\n"
                        "       semmit\n"
                        "  130  megszakítva\n");
    // Printed right after a usage error's own message, again with the program's name as its value.
    case TCliText::TryHelp:
        return en ? QStringLiteral("See: %1 --help") : QStringLiteral("Súgó: %1 --help");
    case TCliText::UnknownOption:
        return en ? QStringLiteral("Unknown option: %1") : QStringLiteral("Ismeretlen kapcsoló: %1");
    case TCliText::MissingValue:
        return en ? QStringLiteral("The option %1 needs a value.") : QStringLiteral("A(z) %1 kapcsolóhoz érték kell.");
    case TCliText::BadLanguage:
        // %1 is the --lang value as typed. With "de", the English text reads "Unknown language: de
        // (hu or en).".
        return en ? QStringLiteral("Unknown language: %1 (hu or en).")
                  : QStringLiteral("Ismeretlen nyelv: %1 (hu vagy en).");
    case TCliText::NoFiles:
        return en ? QStringLiteral("No file given: name the media files to upload.")
                  : QStringLiteral("Nincs megadva fájl: adja meg a feltöltendő médiafájlokat.");
    case TCliText::NotTogether:
        return en ? QStringLiteral("%1 and %2 cannot be used together.")
                  : QStringLiteral("A(z) %1 és a(z) %2 nem használható együtt.");
    case TCliText::ListTakesNoFiles:
        // %1 is the first file given, so a long list of files still gives a one-name message.
        return en ? QStringLiteral("--list takes no files (%1).") : QStringLiteral("A --list nem vár fájlt (%1).");
    case TCliText::Searching:
        return en ? QStringLiteral("Looking for the Tonalix...") : QStringLiteral("A Tonalix keresése...");
    case TCliText::NoDevice:
        return en ? QStringLiteral("No Tonalix answered: nothing was erased or sent.")
                  : QStringLiteral("Egyik porton sem válaszolt Tonalix: semmi sem lett törölve vagy elküldve.");
    case TCliText::FoundTonalix:
        // The device's name is the same in both languages, so this case does not look at en.
        return QStringLiteral("Tonalix");
    case TCliText::FoundOther:
        return en ? QStringLiteral("another device: it answered %1") : QStringLiteral("más eszköz: a válasza %1");
    case TCliText::FoundSilent:
        return en ? QStringLiteral("no answer to the probe") : QStringLiteral("nem válaszolt a lekérdezésre");
    case TCliText::FoundTalks:
        return en ? QStringLiteral("another device: it sends unasked: %1")
                  : QStringLiteral("más eszköz: kérdezés nélkül küld: %1");
    case TCliText::FoundNotProbed:
        return en ? QStringLiteral("not probed") : QStringLiteral("nem lett lekérdezve");
    case TCliText::FoundHeld:
        return en ? QStringLiteral("held by another program") : QStringLiteral("egy másik program használja");
    case TCliText::FoundHeldBy:
        return en ? QStringLiteral("held by another program: %1") : QStringLiteral("egy másik program használja: %1");
    case TCliText::FoundNoPermission:
        return en ? QStringLiteral("no permission (dialout group)")
                  : QStringLiteral("nincs hozzáférési jog (dialout csoport)");
    case TCliText::FoundNotSerial:
        return en ? QStringLiteral("not a serial port") : QStringLiteral("nem soros port");
    case TCliText::FoundOwnTerminal:
        return en ? QStringLiteral("your own terminal, never used")
                  : QStringLiteral("az Ön saját terminálja, nem használható");
    case TCliText::FoundGone:
        return en ? QStringLiteral("gone: its device is missing") : QStringLiteral("eltűnt: az eszköze nincs meg");
    case TCliText::FoundNoSuchPort:
        return en ? QStringLiteral("no such port") : QStringLiteral("nincs ilyen port");
    case TCliText::FileOf:
        // With the values {"2", "5"}, English gives "file 2 of 5" and Hungarian gives "fájl: 2/5";
        // the numbers' order is the same in both.
        return en ? QStringLiteral("file %1 of %2") : QStringLiteral("fájl: %1/%2");
    case TCliText::TimeLeft:
        // %1 arrives already formatted as m:ss, so 65 seconds left reads "1:05 left".
        return en ? QStringLiteral("%1 left") : QStringLiteral("még %1");
    case TCliText::Waiting:
        return en ? QStringLiteral("waiting...") : QStringLiteral("várakozás...");
    case TCliText::Seconds:
        return en ? QStringLiteral("%1 s") : QStringLiteral("%1 mp");
    case TCliText::Bytes:
        return en ? QStringLiteral("%1 of %2 bytes") : QStringLiteral("%1 / %2 bájt");
    case TCliText::ResultFailed:
        return en ? QStringLiteral("failed") : QStringLiteral("sikertelen");
    case TCliText::ResultCancelled:
        return en ? QStringLiteral("cancelled") : QStringLiteral("megszakítva");
    case TCliText::SummaryHeading:
        return en ? QStringLiteral("Summary:") : QStringLiteral("Összesítés:");
    case TCliText::DryRunEntry:
        // DryRun fills the five values in this order: the entry's number counted from 1, its file
        // name, its payload bytes, its sound's length and its time on the line.
        return en ? QStringLiteral("%1. %2: %3 bytes, %4 of sound, %5 on the line")
                  : QStringLiteral("%1. %2: %3 bájt, %4 hosszú, %5 a vonalon");
    case TCliText::DryRunTotal:
        // %2 comes from DryRun's byte counter over the whole framed upload. It therefore also
        // covers the erase command and the final zero byte, which belong to no single entry.
        return en ? QStringLiteral("Total: %1 bytes, %2 on the line with the commands and zero bytes")
                  : QStringLiteral("Összesen: %1 bájt, %2 a vonalon a parancsokkal és a nullabájtokkal együtt");
    case TCliText::DryRunNoPort:
        return en ? QStringLiteral("No port was opened.") : QStringLiteral("Egyetlen port sem lett megnyitva.");
    case TCliText::Interrupted:
        // TRun's interrupt handler prints this just before it requests the cancel, so the text
        // describes what is about to happen rather than what has happened.
        return en ? QStringLiteral("Cancelling: the uploads in progress are being closed on the devices "
                                   "(Ctrl-C again quits at once, leaving them open).")
                  : QStringLiteral("Megszakítás: a folyamatban lévő feltöltések lezárása az eszközökön (egy újabb "
                                   "Ctrl-C azonnal kilép, lezáratlanul hagyva őket).");
    }
    // Every enumerator returns inside the switch, so this line is reached only for a value outside
    // the enum, for example an integer cast to TCliText. Such a value yields an empty pattern.
    return {};
}

} // namespace

// Takes the pattern first and then fills it. For example, language 1 with DryRunNoPort and no
// values gives "No port was opened.".
QString Text(int language, TCliText text, const QStringList& values)
{
    // The lambda hands FillPlaceholders value i when asked for it, and values.size() tells it how
    // many values there are to ask for.
    return FillPlaceholders(pattern(language, text), values.size(), [&](qsizetype i) { return values.at(i); });
}

QList<TCliText> All()
{
    QList<TCliText> all;
    // Relies on the kinds running from 0 up to Interrupted with no gaps and on Interrupted being
    // last. A kind declared after Interrupted would be left out of this list and of the tests that
    // walk it.
    for (int i = 0; i <= int(TCliText::Interrupted); ++i)
        all << TCliText(i);
    return all;
}

} // namespace CliTexts
