// rq7-slice: the headless layer export. Ctrl+C or SIGTERM cancels and leaves nothing behind; a
// second signal ends the program at once, as if it had no handler.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "SliceCommand.h"
#include "rtl/SysUtils.h"

namespace {

std::atomic<bool> gCancel{false};
std::atomic<int> gSignal{0};

void OnSignal(int signal) {
  gSignal = signal;
  gCancel = true;
  // Only the first signal cancels: reading a model or building the index does not look at the
  // flag, and a user who presses Ctrl+C again wants the program gone.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
  SetParamStr0(argc > 0 ? argv[0] : nullptr);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = RunSlice(args, stdout, stderr, &gCancel);
  // A cancel by SIGTERM ends as a shell reports a program ended by it.
  return status == kSliceCancelled && gSignal == SIGTERM ? 128 + SIGTERM : status;
}
