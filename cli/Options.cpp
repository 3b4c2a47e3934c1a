/*
 * Parse walks the arguments once, gathering files, ports, the language and flags. Only the first
 * error met is recorded. After the loop, --help discards every error. Otherwise the conflicts
 * between options are checked and the mode is chosen. Language 0 is Hungarian and 1 is English,
 * the same values --lang sets.
 */
#include "cli/Options.h"

using CliTexts::TCliText;

namespace Options {

int LanguageOfLocale(const QString& lcAll, const QString& lcMessages, const QString& lang)
{
    // The first non-empty variable decides, even if it is not Hungarian: "hu_HU.UTF-8" gives
    // "hu_HU" and 0, "en_US" gives 1, and all empty gives 1.
    for (const QString& value : {lcAll, lcMessages, lang}) {
        if (value.isEmpty())
            continue;
        const QString name = value.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        return name == QLatin1String("hu") || name.startsWith(QLatin1String("hu_")) ? 0 : 1;
    }
    return 1;
}

int LanguageOfEnvironment()
{
    return LanguageOfLocale(qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
                            qEnvironmentVariable("LANG"));
}

TCliOptions Parse(const QStringList& arguments, int defaultLanguage)
{
    TCliOptions options;
    options.Language = defaultLanguage;
    bool help = false;
    bool list = false;
    bool dryRun = false;
    // Only the first error is kept; later ones are dropped, so the message names the earliest
    // fault.
    const auto fail = [&](TCliText kind, QStringList values = {}) {
        if (!options.Error)
            options.Error = TCliOptions::TError{kind, std::move(values)};
    };

    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Anything after "--", or not starting with "--": "-h" is help, any other single-dash
        // argument is unknown, and "-" alone is a file.
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
                if (argument == QLatin1String("-h"))
                    help = true;
                else
                    fail(TCliText::UnknownOption, {argument});
                continue;
            }
            options.Files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // "--name=value" or "--name value" for the options that take a value.
        QString name = argument;
        std::optional<QString> value;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // "--port=" gives the name "--port" with an empty value, which fails as a missing value
        // below.
        if (equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
        }
        const auto takeValue = [&]() -> std::optional<QString> {
            if (value)
                return value;
            // The next argument is taken whatever it looks like: "--port --all" makes "--all" the
            // port.
            if (i + 1 < arguments.size())
                return arguments.at(++i);
            fail(TCliText::MissingValue, {name});
            return std::nullopt;
        };
        const auto flag = [&](bool& set) {
            // A flag given "=value" is reported as unknown, yet it is still set.
            if (value)
                fail(TCliText::UnknownOption, {argument});
            set = true;
        };
        if (name == QLatin1String("--port")) {
            if (const auto port = takeValue()) {
                if (port->isEmpty())
                    fail(TCliText::MissingValue, {name});
                else if (!options.Ports.contains(*port))
                    options.Ports << *port;
            }
        } else if (name == QLatin1String("--lang")) {
            if (const auto language = takeValue()) {
                if (*language == QLatin1String("hu"))
                    options.Language = 0;
                else if (*language == QLatin1String("en"))
                    options.Language = 1;
                else
                    fail(TCliText::BadLanguage, {*language});
            }
        } else if (name == QLatin1String("--all")) {
            flag(options.All);
        } else if (name == QLatin1String("--list")) {
            flag(list);
        } else if (name == QLatin1String("--dry-run")) {
            flag(dryRun);
        } else if (name == QLatin1String("--even-volume")) {
            flag(options.EvenVolume);
        } else if (name == QLatin1String("--help")) {
            flag(help);
        } else {
            fail(TCliText::UnknownOption, {argument});
        }
    }

    // Help wins over any other option and any error.
    if (help) {
        options.Mode = TCliOptions::TMode::Help;
        options.Error.reset();
        return options;
    }
    // Checked after the loop, so the order of the options does not matter.
    if (list && dryRun)
        fail(TCliText::NotTogether, {QStringLiteral("--list"), QStringLiteral("--dry-run")});
    if (options.All && !options.Ports.isEmpty())
        fail(TCliText::NotTogether, {QStringLiteral("--all"), QStringLiteral("--port")});
    if (list && options.All)
        fail(TCliText::NotTogether, {QStringLiteral("--list"), QStringLiteral("--all")});
    if (list) {
        options.Mode = TCliOptions::TMode::List;
        if (!options.Files.isEmpty())
            fail(TCliText::ListTakesNoFiles, {options.Files.first()});
    } else {
        options.Mode = dryRun ? TCliOptions::TMode::DryRun : TCliOptions::TMode::Upload;
        // An upload and a dry run both need at least one file.
        if (options.Files.isEmpty())
            fail(TCliText::NoFiles);
    }
    return options;
}

} // namespace Options
