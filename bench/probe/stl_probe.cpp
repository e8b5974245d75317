// stl_probe: runs the system's own loader, mesh builder, moves, levelling and cuts headless on
// one STL file and prints what they produced as one JSON object.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ProbeArgs.h"
#include "ProbeRun.h"
#include "rtl/SysUtils.h"

int main(int argc, char** argv) {
  std::string error;
  const std::optional<tProbeArgs> args = ParseProbeArgs(argc, argv, error);
  if (!args) {
    std::fprintf(stderr, "stl_probe: %s\n%s", error.c_str(), kProbeUsage);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  std::string json;
  int status = 0;
  try {
    status = RunProbe(*args, json);
  } catch (const Exception& e) {
    // Only writing --buffers files can fail here; the load's own errors are in the JSON.
    std::fprintf(stderr, "stl_probe: %s\n", e.Message().c_str());
    return 2;
  }
  std::fwrite(json.data(), 1, json.size(), stdout);
  return status;
}
