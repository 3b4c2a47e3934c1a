#pragma once

// ravelon-bench sound: how "Even out the volume" was chosen. Recordings of known levels (espeak-ng, sox) made into
// 8-bit clips in each way tried, measured against their 16-bit sources: the signal-to-noise ratio, plain and
// A-weighted, the level change of a clip at full scale, and the loudness spread of a mixed list. Prints the table
// that the README shows.
namespace SoundTable {

int Run();

} // namespace SoundTable
