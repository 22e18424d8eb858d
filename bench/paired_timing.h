#pragma once
// Paired timings for the benchmarks: ours (A) and its floor (B) run in turn, A B A B ...,
// after warm-up runs that are not counted, so a drift in the machine's speed hits both
// alike. The report gives the median and the minimum of each and their ratios, and the
// median of the ratios pair by pair. Standard C++ only: the backend benches build without Qt.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Paired
{
    std::vector<double> a;
    std::vector<double> b;
};

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double minimum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// Milliseconds that `work` takes.
inline double timeMs(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each sample is what the function returns (a time, or any figure measured inside it).
inline Paired alternate(int warmup, int runs, const std::function<double()> &a, const std::function<double()> &b)
{
    Paired result;
    for (int i = 0; i < warmup + runs; ++i) {
        const double x = a();
        const double y = b();
        if (i < warmup)
            continue;
        result.a.push_back(x);
        result.b.push_back(y);
    }
    return result;
}

inline void print(const Paired &samples, const std::string &nameA, const std::string &nameB, const char *unit = "ms")
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < samples.a.size() && i < samples.b.size(); ++i)
        ratios.push_back(samples.b[i] > 0 ? samples.a[i] / samples.b[i] : 0);
    const std::size_t width = std::max(nameA.size(), nameB.size());
    std::printf("%zu pairs, in turn\n", samples.a.size());
    std::printf("  %-*s  median %10.2f %s  min %10.2f %s\n", int(width), nameA.c_str(), median(samples.a), unit,
                minimum(samples.a), unit);
    std::printf("  %-*s  median %10.2f %s  min %10.2f %s\n", int(width), nameB.c_str(), median(samples.b), unit,
                minimum(samples.b), unit);
    const double mb = median(samples.b);
    const double nb = minimum(samples.b);
    // The spread of the pairs' ratios says how far one pair can be trusted on a loaded machine.
    const auto [lowest, highest] = ratios.empty() ? std::pair<double, double>(0, 0)
                                                  : std::pair<double, double>(*std::min_element(ratios.begin(), ratios.end()),
                                                                              *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  ratio A/B: of medians %.2f, of minimums %.2f, median of pairs %.2f (pairs %.2f to %.2f)\n",
                mb > 0 ? median(samples.a) / mb : 0, nb > 0 ? minimum(samples.a) / nb : 0, median(ratios), lowest, highest);
}

} // namespace bench
