#pragma once
// The minimum, median and maximum of a bench's runs of one figure.
#include <algorithm>
#include <vector>

struct BenchFigures {
  double min = 0, median = 0, max = 0;
};

inline BenchFigures benchFiguresOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}
