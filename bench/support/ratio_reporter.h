// Console output as usual, then tables of time ratios between pairs of
// benchmarks that share their argument (for example engine / bare FFT per N).
// With --benchmark_repetitions the fastest repetition ("min") stands for a
// cell: on a shared machine it is the steadiest estimate of the cost itself.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

inline double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string title;        // printed above the table
        std::string numerator;    // benchmark function names
        std::string denominator;
    };
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !aggregate)) continue;
            if (run.run_name.args.empty()) continue;
            Cell& cell = table_[run.run_name.function_name][std::stol(run.run_name.args)];
            if (aggregate || !cell.fromAggregate)
                cell = {run.GetAdjustedCPUTime() * scaleToNs(run.time_unit), aggregate};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& r : ratios_) {
            auto& num = table_[r.numerator];
            auto& den = table_[r.denominator];
            if (num.empty() || den.empty()) continue;
            std::printf("\n%s\n%10s %14s %14s %8s\n", r.title.c_str(), "arg", r.numerator.c_str(),
                        r.denominator.c_str(), "ratio");
            for (auto& [arg, cell] : num) {
                const double d = den[arg].ns;
                std::printf("%10ld %12.0f ns %12.0f ns %8.2f\n", arg, cell.ns, d, d > 0 ? cell.ns / d : 0.0);
            }
        }
        std::fflush(stdout);
    }

private:
    static double scaleToNs(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1.0;
        }
    }
    struct Cell {
        double ns = 0.0;
        bool fromAggregate = false;
    };
    std::vector<Ratio> ratios_;
    std::map<std::string, std::map<long, Cell>> table_;
};

}  // namespace benchsupport
