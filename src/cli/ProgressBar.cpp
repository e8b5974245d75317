/*
 * Reports how far an export has come. Update measures the time since construction, decides whether
 * a report is due and has Text build it; a terminal is limited by time, other output by tenths of
 * the work. Finish ends an open bar line and can be called again without effect, which lets the
 * destructor call it too.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cmath>

#include "PrinterProfile.h"

namespace {

constexpr int kBarWidth = 30;

// 75 seconds give "1:15" and 3725 give "1:02:05"; a negative time counts as zero.
std::string Clock(double seconds) {
  const auto s = static_cast<int64_t>(std::llround(std::max(0.0, seconds)));
  const std::string sec = (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
  if (s >= 3600) {
    const std::string min = (s / 60 % 60 < 10 ? "0" : "") + std::to_string(s / 60 % 60);
    return std::to_string(s / 3600) + ":" + min + ":" + sec;
  }
  return std::to_string(s / 60) + ":" + sec;
}

}  // namespace

TProgressBar::TProgressBar(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

std::string TProgressBar::Text(int32_t done, int32_t total, double elapsedS, int width) {
  const double part = total > 0 ? static_cast<double>(done) / total : 1.0;
  // Cut off, not rounded, so 199 of 200 shows 99% and 100% waits for the last layer.
  const auto percent = static_cast<int>(part * 100);
  std::string s = (percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) + "%";
  if (width > 0) {
    const auto filled = static_cast<int>(part * width);
    s += " [" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
  } else {
    s += " (" + std::to_string(done) + " of " + std::to_string(total) + " layers)";
  }
  // Without a finished layer and some elapsed time there is no rate to divide by. 45 of 100 layers
  // in 10 s give 4.5 layers/s and 0:12 left.
  if (done > 0 && elapsedS > 0) {
    const double rate = done / elapsedS;
    s += "  " + FixedText(rate, 1) + " layers/s  " + Clock((total - done) / rate) + " left";
  }
  return s;
}

void TProgressBar::Update(int32_t done, int32_t total) {
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  if (terminal_) {
    // At most ten redraws a second, but the final state is drawn regardless.
    if (done < total && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    // The carriage return goes back over the old bar, and the escape sequence clears what a longer
    // old text would leave behind.
    std::fputs(("\r" + Text(done, total, elapsed, kBarWidth) + "\x1b[K").c_str(), out_);
    std::fflush(out_);
    open_ = true;
    return;
  }
  // Widened to 64 bits because done * 10 could overflow 32.
  const int32_t tenth = total > 0 ? static_cast<int32_t>(int64_t{done} * 10 / total) : 10;
  if (tenth == lastTenth_) return;
  lastTenth_ = tenth;
  std::fputs((Text(done, total, elapsed, 0) + "\n").c_str(), out_);
}

void TProgressBar::Finish() {
  if (open_) std::fputs("\n", out_);
  open_ = false;
}
