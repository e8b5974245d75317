/*
 * Reads the command line in one pass from left to right: ParseProbeArgs takes a word at a time
 * from a tArgReader and hands those starting with "--" to ParseOption, which draws the option's
 * values from the same reader. The one remaining word is the file. The first bad argument ends the
 * parse with its reason in error.
 */
#include "ProbeArgs.h"

#include <cstdlib>
#include <filesystem>

const char* const kProbeUsage =
    "usage: stl_probe FILE [--facet I]... [--cut H]... [--move X Y Z]... [--level] [--hash] "
    "[--buffers DIR]\n";

namespace {

// Whole-text conversions: a value with trailing junk is a bad argument, not a prefix.
bool ToFloat(const char* text, float& value) {
  // strtof leaves end at text when it converts nothing, so the first test refuses "" and "abc",
  // and the second refuses "1.5mm".
  char* end = nullptr;
  value = std::strtof(text, &end);
  return end != text && *end == '\0';
}

bool ToIndex(const char* text, int64_t& value) {
  char* end = nullptr;
  // A negative index passes here; Facets in ProbeDump.cpp skips those outside the store.
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

class tArgReader {
 public:
  tArgReader(int argc, char** argv) : argc_(argc), argv_(argv) {}
  bool More() const { return next_ < argc_; }
  // Null once the words run out, which is how an option at the end of the line is found to lack
  // its value.
  const char* Take() { return next_ < argc_ ? argv_[next_++] : nullptr; }

 private:
  int argc_;
  char** argv_;
  // Starts past argv[0], the program's own name.
  int next_ = 1;
};

bool TakeFloat(tArgReader& in, float& value) {
  const char* text = in.Take();
  return text != nullptr && ToFloat(text, value);
}

// Values are taken whatever they start with, so "--move 1 -2 3" works. The comma in each failing
// return sets error first and then yields false.
bool ParseOption(const std::string& opt, tArgReader& in, tProbeArgs& a, std::string& error) {
  if (opt == "--facet") {
    const char* text = in.Take();
    int64_t i = 0;
    if (text == nullptr || !ToIndex(text, i)) return error = "--facet needs an integer", false;
    a.facets.push_back(i);
  } else if (opt == "--cut") {
    float h = 0;
    if (!TakeFloat(in, h)) return error = "--cut needs a number", false;
    a.cuts.push_back(h);
  } else if (opt == "--move") {
    std::array<float, 3> m{};
    for (float& v : m) {
      if (!TakeFloat(in, v)) return error = "--move needs three numbers", false;
    }
    a.moves.push_back(m);
  } else if (opt == "--level") {
    a.level = true;
  } else if (opt == "--hash") {
    a.hash = true;
  } else if (opt == "--buffers") {
    const char* dir = in.Take();
    if (dir == nullptr || !std::filesystem::is_directory(dir))
      return error = "--buffers needs an existing folder", false;
    a.buffersDir = dir;
  } else {
    return error = "unknown option " + opt, false;
  }
  return true;
}

}  // namespace

std::optional<tProbeArgs> ParseProbeArgs(int argc, char** argv, std::string& error) {
  tProbeArgs a;
  bool haveFile = false;
  tArgReader in(argc, argv);
  while (in.More()) {
    const std::string arg = in.Take();
    if (arg.starts_with("--")) {
      if (!ParseOption(arg, in, a, error)) return std::nullopt;
    } else if (haveFile) {
      error = "more than one FILE";
      return std::nullopt;
    } else {
      a.file = arg;
      haveFile = true;
    }
  }
  if (!haveFile) {
    error = "FILE missing";
    return std::nullopt;
  }
  return a;
}
