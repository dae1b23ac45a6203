#pragma once
// The resident memory of this process as Linux reports it, for the benchmarks that measure how
// much a run adds: reset the high-water mark (through /proc/self/clear_refs) before the run, read
// it after.

#include <fstream>
#include <string>
#include <string_view>

namespace zub::bench {

// A "Vm…:" line of /proc/self/status in MiB (0 when it is missing).
inline double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  return 0;
}

// The resident memory now, with the high-water mark brought down to it.
inline double reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mib("VmRSS:");
}

// How far the high-water mark rose above `base` since reset_peak().
inline double peak_over(double base) { return status_mib("VmHWM:") - base; }

}  // namespace zub::bench
