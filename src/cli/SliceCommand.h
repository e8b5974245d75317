#pragma once
// rq7-slice: models on the plate to a printable archive, with no window and no display.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

// Exit statuses: 0 done, 1 the export failed (bad model, profile or target), 2 a bad command
// line, 130 cancelled.
int RunSlice(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
             const std::atomic<bool>* cancel);
