#pragma once

#include <QStringList>

// The benchmarks, run one after another, and their table.
namespace Suite {

// Runs every benchmark (rows 1 to 4 only, shortened, with quick; only the rows listed in only, when it is not
// empty) and prints the table. Returns 0 when every benchmark ran (whatever its figure), 1 when one could not run.
int Run(bool quick, const QStringList& only);

// Child processes of the suite.
int Idle(const QStringList& arguments);         // idle <ms>: the processor time of an idle window process
int MemoryUpload(const QStringList& arguments); // memory-upload <app dir> <ports dir> <media>

} // namespace Suite
