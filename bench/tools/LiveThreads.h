#pragma once
// The threads this process has now, and the most it had, counted where they are listed
// (/proc/self/task): what a shared worker pool keeps down.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iterator>

inline int32_t LiveThreads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int32_t>(std::distance(begin(tasks), end(tasks)));
}

// Raises peak to the count now, from any thread.
inline void NotePeakThreads(std::atomic<int32_t>& peak) {
  const int32_t now = LiveThreads();
  int32_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}
