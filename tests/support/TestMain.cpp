// Every test binary runs with a QApplication: widgets and the event loop are part of the
// code under test. The platform plugin comes from QT_QPA_PLATFORM (offscreen unless set).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
