#pragma once

#include "base/Languages.h"

#include <QList>
#include <QString>
#include <QStringList>

// The program's texts of each language, split into sentences, to find sentences of one language in a text of the
// other. A text is a pattern: %1, %2 ... stand for values, which match anything.
namespace Sentences {

// One text the program composes, in the words of one language.
struct TEntry
{
    QString Name;     // what it is: "Message::PortHeld", "PortHint::Held (program and pid)", "Texts::Start"
    int Language = 0; // the language of its words
    QString Text;
};

// Every text of the program in both languages: every message kind, every port hint (each form it takes), every
// stage text and the window's texts. The language button's caption counts in the language of its words, the
// other one. The kinds in SharedKinds are left out.
QList<TEntry> Catalogue();

// The message kinds that are the same in both languages on purpose: the file errors, which keep their English words
// in both.
QList<Languages::Message> SharedKinds();

// The sentences of a text: split after ".", "!", "?" or "…" followed by white space, and at line breaks.
QStringList Split(const QString& text);

// The sentences of the other language's texts that occur in text, whose words are in language. Short sentences
// that could be a name or a value in either language (one short word besides the values) are not looked for.
QStringList Foreign(const QString& text, int language);

} // namespace Sentences
