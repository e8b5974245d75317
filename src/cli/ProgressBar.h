#pragma once
// Export progress on the error stream: a bar redrawn in place on a terminal, otherwise a line
// at every tenth, so a log stays short.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class TProgressBar {
 public:
  TProgressBar(std::FILE* out, bool terminal);
  ~TProgressBar() { Finish(); }  // so a message after a failure starts on a line of its own
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;
  void Update(int32_t done, int32_t total);
  void Finish();  // ends the bar's line

  // "  45% [#########...........]  120.5 layers/s  0:04 left"
  static std::string Text(int32_t done, int32_t total, double elapsedS, int width);

 private:
  std::FILE* out_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  int32_t lastTenth_ = -1;
  bool open_ = false;
};
