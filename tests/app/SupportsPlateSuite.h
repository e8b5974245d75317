#pragma once
// A window suite for supports on a plate emptied before each test: the printer profile beside
// the program (not the user's), the supports toggle off, and the island marks off (a mesh of
// their own, rebuilt with each answer), so every upload counted is the models' and the
// structures'.

#include <QStandardPaths>

#include "IslandMarks.h"
#include "PrinterSettingsDialog.h"
#include "WindowSuite.h"

template <class Suite>
class SupportsPlateSuite : public WindowSuite<Suite> {
 protected:
  using Base = WindowSuite<Suite>;
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(QString::fromStdString(UserProfilePath()));
    Base::SetUpTestSuite();
    Base::form_->Islands->Toggle->setChecked(false);
  }
  void SetUp() override {
    Base::SetUp();
    Base::ClearPlate();
    if (Base::form_->SupportsButton->isChecked())
      QTest::mouseClick(Base::form_->SupportsButton, Qt::LeftButton);
  }
};
