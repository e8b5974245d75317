#pragma once
// rq7-slice: models on the plate to a printable archive, with no window and no display.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

// Exit statuses: 0 done, 1 the export failed (bad model, profile or target, nothing to print,
// the report not written), 2 a bad command line (an output that is one of the inputs included),
// 130 cancelled.
constexpr int kSliceCancelled = 130;
int RunSlice(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
             const std::atomic<bool>* cancel);
