// Runs the registered benchmarks and prints, for each comparison, one line
// "ratio NAME VALUE": our time over the reference's, from the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class ratio_reporter : public benchmark::ConsoleReporter {
public:
	// No colours: a ratio line must start the line it is on.
	ratio_reporter() : ConsoleReporter(OO_Tabular) {}

	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs)
			if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations)
				times_[r.benchmark_name()] = r.GetAdjustedRealTime();
		ConsoleReporter::ReportRuns(runs);
	}

	double time(const std::string &name) const
	{
		auto it = times_.find(name);
		return it == times_.end() ? 0 : it->second;
	}

private:
	std::map<std::string, double> times_;
};

// comparisons: {ratio name, our benchmark, reference benchmark}.
inline int run_with_ratios(int argc, char **argv,
			   const std::vector<std::vector<std::string>> &comparisons)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	ratio_reporter rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	for (const auto &c : comparisons) {
		double ours = rep.time(c[1]);
		double ref = rep.time(c[2]);

		if (ours > 0 && ref > 0)
			printf("ratio %s %.3f\n", c[0].c_str(), ours / ref);
	}
	benchmark::Shutdown();
	return 0;
}

} // namespace bench
