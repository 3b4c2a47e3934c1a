#include "tests/support/SoundMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace SoundMeasure {

namespace {

// One second-order section, b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2, run in the transposed direct form.
struct TBiquad
{
    double B0, B1, B2, A1, A2;

    void Run(std::vector<double>& samples) const
    {
        double s1 = 0, s2 = 0;
        for (double& x : samples) {
            const double y = B0 * x + s1;
            s1 = B1 * x - A1 * y + s2;
            s2 = B2 * x - A2 * y;
            x = y;
        }
    }
};

// The section with numerator n0 + n1 z^-1 + n2 z^-2 and the two first-order factors (p + q z^-1) of its
// denominator, normalised so that the denominator starts with 1.
TBiquad section(std::array<double, 3> n, std::array<double, 2> f, std::array<double, 2> g)
{
    const double a0 = f[0] * g[0];
    const double a1 = f[0] * g[1] + f[1] * g[0];
    const double a2 = f[1] * g[1];
    return {n[0] / a0, n[1] / a0, n[2] / a0, a1 / a0, a2 / a0};
}

double power(const std::vector<double>& samples, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

} // namespace

std::vector<double> FromS16(const std::vector<std::uint8_t>& bytes)
{
    std::vector<double> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = double(std::int16_t(std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8))) / 32768.0;
    return samples;
}

std::vector<double> FromU8(const std::vector<std::uint8_t>& bytes)
{
    std::vector<double> samples(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        samples[i] = (double(bytes[i]) - 128.0) / 128.0;
    return samples;
}

std::vector<double> AWeighted(const std::vector<double>& samples, double sampleRate)
{
    // The analogue weighting: s^4 over (s + w1)^2 (s + w2) (s + w3) (s + w4)^2, its poles at these frequencies.
    // The bilinear transform, s = c (1 - z^-1) / (1 + z^-1), makes each (s + w) the factor (c + w) + (w - c) z^-1
    // over (1 + z^-1), and leaves (1 - z^-1)^4 (1 + z^-1)^2 on top.
    const double c = 2 * sampleRate;
    const auto factor = [&](double hz) {
        const double w = 2 * std::numbers::pi * hz;
        return std::array<double, 2>{c + w, w - c};
    };
    const auto f1 = factor(20.598997), f2 = factor(107.65265), f3 = factor(737.86223), f4 = factor(12194.217);
    std::vector<double> out = samples;
    section({1, -2, 1}, f1, f1).Run(out);
    section({1, -2, 1}, f2, f3).Run(out);
    section({1, 2, 1}, f4, f4).Run(out);
    return out;
}

double SnrDb(const std::vector<double>& source, const std::vector<double>& clip, double* gain)
{
    const std::size_t n = std::min(source.size(), clip.size());
    const double sourcePower = power(source, n);
    if (sourcePower <= 0)
        return 0;
    double cross = 0;
    for (std::size_t i = 0; i < n; ++i)
        cross += source[i] * clip[i];
    const double g = cross / sourcePower;
    if (gain)
        *gain = g;
    double noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = clip[i] - g * source[i];
        noise += e * e;
    }
    const double signal = g * g * sourcePower;
    if (noise <= signal * 1e-30)
        return 300;
    return 10 * std::log10(signal / noise);
}

double WeightedSnrDb(const std::vector<double>& source, const std::vector<double>& clip, double sampleRate)
{
    const std::size_t n = std::min(source.size(), clip.size());
    return SnrDb(AWeighted({source.begin(), source.begin() + std::ptrdiff_t(n)}, sampleRate),
                 AWeighted({clip.begin(), clip.begin() + std::ptrdiff_t(n)}, sampleRate));
}

double PeakDb(const std::vector<double>& samples)
{
    double peak = 0;
    for (const double x : samples)
        peak = std::max(peak, std::abs(x));
    return peak > 0 ? 20 * std::log10(peak) : -1000;
}

double RmsDb(const std::vector<double>& samples)
{
    if (samples.empty())
        return -1000;
    const double mean = power(samples, samples.size()) / double(samples.size());
    return mean > 0 ? 10 * std::log10(mean) : -1000;
}

} // namespace SoundMeasure
