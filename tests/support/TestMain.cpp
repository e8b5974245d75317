// Every test binary runs with a QApplication: widgets and the event loop are part of the
// code under test. The platform plugin comes from QT_QPA_PLATFORM (offscreen unless set).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The user's settings and presets stay out of reach: every test and every program it starts
  // keeps them in a folder of its own, removed at the end.
  char folder[] = "/tmp/rq7-test-config-XXXXXX";
  if (mkdtemp(folder) != nullptr) setenv("XDG_CONFIG_HOME", folder, 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(folder);
  return status;
}
