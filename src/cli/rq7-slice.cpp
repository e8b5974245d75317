// rq7-slice: the headless layer export. Ctrl+C cancels and leaves nothing behind.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "SliceCommand.h"

namespace {

std::atomic<bool> gCancel{false};

void OnInterrupt(int) {
  gCancel = true;
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  return RunSlice(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr, &gCancel);
}
