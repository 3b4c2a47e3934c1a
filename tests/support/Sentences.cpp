#include "tests/support/Sentences.h"

#include <QMetaEnum>
#include <QRegularExpression>

namespace Sentences {

namespace {

template <class E> QList<E> all()
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    QList<E> values;
    for (int i = 0; i < meta.keyCount(); ++i)
        values << E(meta.value(i));
    return values;
}

template <class E> QString nameOf(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.enumName()) + QStringLiteral("::") +
           QString::fromLatin1(meta.valueToKey(int(value)));
}

// A port hint with its placeholders for values; the hint that names a holder in three ways with what is known.
QString hintPattern(int language, Languages::PortHint hint, const QString& program, qint64 pid)
{
    QStringList values{QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3"), QStringLiteral("%4")};
    if (hint == Languages::PortHint::Held) {
        values[1] = program.isEmpty() ? QString() : QStringLiteral("%2");
        values[2] = pid > 0 ? QStringLiteral("%3") : QString();
    }
    return Languages::PortHintText(language, hint, values);
}

// The sentence as a regular expression: its words as they are, its placeholders matching anything. Empty when
// the sentence is too short to tell a language: one word of fewer than four letters, or no word at all.
QRegularExpression patternOf(const QString& sentence)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    const QStringList fixed = sentence.split(placeholder);
    int words = 0;
    qsizetype longest = 0;
    for (const QString& part : fixed) {
        for (auto it = word.globalMatch(part); it.hasNext();) {
            ++words;
            longest = qMax(longest, it.next().capturedLength());
        }
    }
    if (words == 0 || (words == 1 && longest < 4))
        return {};
    QStringList escaped;
    for (const QString& part : fixed)
        escaped << QRegularExpression::escape(part);
    QString pattern = escaped.join(QStringLiteral(".*"));
    // Whole words only: "Start" is not found in "Startup".
    if (sentence.front().isLetter())
        pattern.prepend(QStringLiteral("(?<!\\p{L})"));
    if (sentence.back().isLetter())
        pattern.append(QStringLiteral("(?!\\p{L})"));
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// A sentence of the catalogue and the pattern that finds it.
struct TSentence
{
    QString Text;
    QRegularExpression Pattern;
};

// The sentences of the catalogue in other languages than language, each once, in the catalogue's order; those too
// short to tell a language are left out.
QList<TSentence> foreignSentences(int language)
{
    QList<TSentence> sentences;
    QStringList seen;
    for (const TEntry& entry : Catalogue()) {
        if (entry.Language == language)
            continue;
        for (const QString& sentence : Split(entry.Text)) {
            if (seen.contains(sentence))
                continue;
            seen << sentence;
            QRegularExpression pattern = patternOf(sentence);
            if (!pattern.pattern().isEmpty())
                sentences << TSentence{sentence, pattern};
        }
    }
    return sentences;
}

} // namespace

QList<Languages::Message> SharedKinds()
{
    return {Languages::Message::CannotOpenFile, Languages::Message::CannotCreateFile};
}

QList<TEntry> Catalogue()
{
    using namespace Languages;
    // The texts of both readers are put into words here; the reader in force is left as it was.
    const Audience inForce = CurrentAudience();
    QList<TEntry> entries;
    for (const int language : {Hungarian, English}) {
        for (const Message kind : all<Message>()) {
            if (SharedKinds().contains(kind))
                continue;
            SetAudience(Audience::Window);
            const QString text = MessageText(language, kind);
            entries << TEntry{nameOf(kind), language, text};
            // The command line's readers try again by running the command.
            SetAudience(Audience::CommandLine);
            const QString commandLine = MessageText(language, kind);
            SetAudience(inForce);
            if (commandLine != text)
                entries << TEntry{nameOf(kind) + QStringLiteral(" (command line)"), language, commandLine};
        }
        for (const PortHint hint : all<PortHint>()) {
            entries << TEntry{nameOf(hint) + QStringLiteral(" (program and pid)"), language,
                              hintPattern(language, hint, QStringLiteral("minicom"), 4242)};
            entries << TEntry{nameOf(hint) + QStringLiteral(" (pid only)"), language,
                              hintPattern(language, hint, QString(), 4242)};
            entries << TEntry{nameOf(hint) + QStringLiteral(" (nothing known)"), language,
                              hintPattern(language, hint, QString(), 0)};
        }
        for (const Stage stage : all<Stage>())
            entries << TEntry{nameOf(stage), language, StageText(language, stage)};
        const TTexts& texts = Texts(language);
        entries << TEntry{QStringLiteral("Texts::Filter"), language, texts.Filter};
        entries << TEntry{QStringLiteral("Texts::TargetPort"), language, texts.TargetPort};
        entries << TEntry{QStringLiteral("Texts::Start"), language, texts.Start};
        entries << TEntry{QStringLiteral("Texts::EvenVolume"), language, texts.EvenVolume};
        // The language button names its action in the other language.
        const int other = language == Hungarian ? English : Hungarian;
        entries << TEntry{QStringLiteral("Texts::LangButton"), other, texts.LangButton};
    }
    return entries;
}

QStringList Split(const QString& text)
{
    static const QRegularExpression end(QStringLiteral("(?<=[.!?…])\\s+|\\n+"));
    QStringList sentences = text.split(end, Qt::SkipEmptyParts);
    for (QString& sentence : sentences)
        sentence = sentence.trimmed();
    sentences.removeAll(QString());
    return sentences;
}

QStringList Foreign(const QString& text, int language)
{
    // The catalogue does not change while the program runs: its patterns are made once per language.
    static const QList<TSentence> sentences[] = {foreignSentences(Languages::Hungarian),
                                                 foreignSentences(Languages::English)};
    QStringList found;
    for (const TSentence& sentence : sentences[language == Languages::Hungarian ? 0 : 1]) {
        if (sentence.Pattern.match(text).hasMatch())
            found << sentence.Text;
    }
    return found;
}

} // namespace Sentences
