#pragma once

#include <cstdint>
#include <vector>

// How close a clip the device got is to the 16-bit source it was made from: the signal-to-noise ratio of the
// 8-bit clip against its source, plain and A-weighted, and the clip's levels. Plain C++: the benchmarks' sound
// table uses it as the tests do.
namespace SoundMeasure {

// Signed 16-bit little-endian samples as values between -1 and 1.
std::vector<double> FromS16(const std::vector<std::uint8_t>& bytes);
// 8-bit unsigned samples (the device's) as values between -1 and 1: 0x80 is 0, one step is 1/128.
std::vector<double> FromU8(const std::vector<std::uint8_t>& bytes);

// The A-weighting (IEC 61672) as a digital filter at this sample rate (the bilinear transform of the analogue
// weighting), applied to the samples from rest. Its overall gain does not matter to a ratio.
std::vector<double> AWeighted(const std::vector<double>& samples, double sampleRate = 44100);

// The clip against its source, sample for sample (the shorter length counts): the source scaled by the gain that
// fits the clip best (least squares), and what is left of the clip is noise. Returns the ratio of the scaled
// source's power to the noise's, in dB; gain (when given) gets the fitted gain. A clip that is exactly the scaled
// source gives a very large ratio; a source that is silent gives 0.
double SnrDb(const std::vector<double>& source, const std::vector<double>& clip, double* gain = nullptr);
// The same, both A-weighted first.
double WeightedSnrDb(const std::vector<double>& source, const std::vector<double>& clip, double sampleRate = 44100);

// The largest magnitude, and the root mean square, in dB relative to 1 (a full-scale square wave has 0 dB RMS, a
// full-scale sine -3 dB); -1000 for silence.
double PeakDb(const std::vector<double>& samples);
double RmsDb(const std::vector<double>& samples);

} // namespace SoundMeasure
