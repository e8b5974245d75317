// The add command through the real window: the dialog, the list row, the count, the progress
// ring, a second add refused while a load runs, failed loads, and a close during a load.
#include <QAccessible>
#include <QLineEdit>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "WindowSuite.h"
#include "controls/ColorBox.h"
#include "controls/Shapes.h"
#include "controls/StdCtrls.h"
#include "scene/Nodes3D.h"
#include "viewport/Viewport3D.h"

namespace {

class AddCommandTest : public WindowSuite<AddCommandTest> {
 protected:
  // What a failed add must leave as it was.
  struct Snapshot {
    int32_t objects;
    int rows;
    QString label;
  };
  Snapshot Take() {
    return {Form().ThreeDobjList.length, Form().ListBox1->count(), Form().Label12->Text()};
  }
  void ExpectUnchanged(const Snapshot& s, const char* what) {
    EXPECT_EQ(Form().ThreeDobjList.length, s.objects) << what;
    EXPECT_EQ(Form().ListBox1->count(), s.rows) << what;
    EXPECT_EQ(Form().Label12->Text(), s.label) << what;
    EXPECT_FALSE(Form().Circle1->isVisible()) << what;
    EXPECT_FALSE(Form().Timer1->isActive()) << what;
    EXPECT_TRUE(Form().SpeedButton4->isEnabled()) << what;
  }
};

TEST_F(AddCommandTest, AddsListsAndCountsEachModelAndPutsTheRingAwayWhenDone) {
  TForm1& f = Form();
  const std::string part = Fixture("part.stl", stlfiles::Binary(stlfiles::Strip(1000)));
  const std::string longName =
      Fixture("a_very_long_model_name_v2.stl", stlfiles::Binary(stlfiles::Strip(10)));

  ClickAdd(std::nullopt);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(lastFilter_, "3D models|*.stl;*.3mf;*.obj");
  EXPECT_EQ(f.ThreeDobjList.length, 1) << "a cancelled dialog adds nothing";
  EXPECT_FALSE(f.Circle1->isVisible());

  ClickAdd(part);
  ASSERT_EQ(f.ThreeDobjList.length, 2);
  ASSERT_EQ(f.ListBox1->count(), 1);
  EXPECT_EQ(f.ListBox1->item(0)->text(), "part.stl");
  EXPECT_EQ(f.Label12->Text(), "There are 1 objects");
  EXPECT_EQ(f.progressLabel->Text(), "1000 / 1000");
  EXPECT_TRUE(f.Circle1->isVisible());
  EXPECT_TRUE(f.Timer1->isActive());
  const tThreeDobj& model = f.ThreeDobjList.ThreeDobjVet[1];
  ASSERT_EQ(model.meshNum, 1);
  EXPECT_EQ(model.meshes[0]->MaterialSource(), f.Material_oggetto);
  EXPECT_EQ(model.meshes[0]->RotationAngle.Point(), (TPoint3D{90, 0, 0}));
  EXPECT_TRUE(model.meshes[0]->OnMouseDown && model.meshes[0]->OnMouseMove &&
              model.meshes[0]->OnMouseUp)
      << "the model takes the grid's handlers";

  // The load ended with its full-turn report, so the next tick puts the ring away.
  f.Timer1->setInterval(10);
  QTRY_VERIFY_WITH_TIMEOUT(!f.Circle1->isVisible(), 2000);
  EXPECT_FALSE(f.Timer1->isActive());
  f.Timer1->setInterval(2000);

  ClickAdd(longName);
  ClickAdd(part);
  ASSERT_EQ(f.ListBox1->count(), 3);
  EXPECT_EQ(f.ListBox1->item(1)->text(), "a_very_long_model_na");
  EXPECT_EQ(f.ListBox1->item(2)->text(), "part.stl");
  EXPECT_EQ(f.Label12->Text(), "There are 3 objects");
  EXPECT_EQ(f.ThreeDobjList.length, 4);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// The load lets the event loop run; a click on the add button meanwhile must not start another.
TEST_F(AddCommandTest, RefusesASecondAddWhileALoadRunsAndKeepsTheViewAlive) {
  TForm1& f = Form();
  const std::string big = Fixture("big.stl", stlfiles::Binary(stlfiles::Strip(300000)));
  const Snapshot before = Take();
  const int dialogsBefore = dialogs_;
  const float angleBefore = f.Dummy1->RotationAngle.Y();
  bool ranDuringLoad = false, buttonEnabled = true;
  float angleDuringLoad = angleBefore;
  QTimer::singleShot(0, &f, [&] {
    ranDuringLoad = LoadInProgress();
    buttonEnabled = f.SpeedButton4->isEnabled();
    QTest::mouseClick(f.SpeedButton4, Qt::LeftButton);
    f.SpeedButton4Click(f.SpeedButton4);  // a click that got through all the same
    // Orbiting works in the middle of the load: a drag on empty viewport space.
    QTest::mousePress(f.Viewport3D1, Qt::LeftButton, {}, {10, 10});
    QTest::mouseMove(f.Viewport3D1, {20, 10});
    QTest::mouseRelease(f.Viewport3D1, Qt::LeftButton, {}, {20, 10});
    angleDuringLoad = f.Dummy1->RotationAngle.Y();
  });
  ClickAdd(big);

  EXPECT_TRUE(ranDuringLoad) << "the event loop did not run during the load";
  EXPECT_FALSE(buttonEnabled) << "the add button stays on during a load";
  EXPECT_EQ(dialogs_, dialogsBefore + 1) << "a second dialog was opened";
  EXPECT_FLOAT_EQ(angleDuringLoad, angleBefore + 3.0f);
  EXPECT_EQ(f.ThreeDobjList.length, before.objects + 1);
  ASSERT_EQ(f.ListBox1->count(), before.rows + 1);
  EXPECT_EQ(f.ListBox1->item(before.rows)->text(), "big.stl");
  EXPECT_EQ(f.ThreeDobjList.ThreeDobjVet.back().NumTris, 300000);
  EXPECT_TRUE(f.SpeedButton4->isEnabled());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  f.Dummy1->RotationAngle.SetY(angleBefore);
}

// A failed add says why and leaves the list, its rows and the count as they were; the window
// goes on working.
TEST_F(AddCommandTest, AFailedAddShowsItsMessageAndLeavesTheListAlone) {
  TForm1& f = Form();
  f.Timer1Timer(f.Timer1);  // the tick after the earlier loads puts their ring away
  ASSERT_FALSE(f.Circle1->isVisible());
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  const std::string missing = PathOf("typed_name.stl");
  const std::string folder = PathOf("folder.stl");
  QDir().mkpath(QString::fromStdString(folder));
  const Case cases[] = {
      {"missing file", missing, "Cannot open file \"" + missing + "\". " + std::strerror(ENOENT)},
      {"folder", folder, "Cannot open file \"" + folder + "\". " + std::strerror(EISDIR)},
      {"truncated", Fixture("short.stl", stlfiles::Binary(stlfiles::Strip(5), 12)),
       "\"short.stl\" declares 12 facets but holds only 5"},
      {"header only", Fixture("stub.stl", std::string(60, 'h')), "Stream read error"},
  };
  for (const Case& c : cases) {
    messages_.clear();
    const Snapshot before = Take();
    ClickAdd(c.path);
    ExpectUnchanged(before, c.name);
    ASSERT_EQ(messages_.size(), 1) << c.name;
    EXPECT_EQ(messages_[0].toStdString(), c.message) << c.name;
  }

  // Rows and objects still correspond: the next add gets its row and its count.
  const Snapshot before = Take();
  ClickAdd(Fixture("after.stl", stlfiles::Binary(stlfiles::Strip(3))));
  EXPECT_EQ(f.ListBox1->count(), before.rows + 1);
  EXPECT_EQ(QString::fromStdU16String(f.ThreeDobjList.ThreeDobjVet.back().name), "after.stl");
  EXPECT_EQ(f.Label12->Text(),
            QStringLiteral("There are %1 objects").arg(f.ThreeDobjList.length - 1));
}

TEST_F(AddCommandTest, IconOnlyControlsAndCoordinateEditsHaveNames) {
  TForm1& f = Form();
  const std::pair<QWidget*, const char*> named[] = {
      {f.SpeedButton4, "Add model"},        {f.SpeedButton5, "Layers"},
      {f.SpeedButton6, "Settings"},         {f.ResinBox1, "Corvalith HS Teal"},
      {f.ResinBox2, "Corvalith HS Orange"}, {f.ResinBox3, "Silver (no resin)"},
      {f.ColorBox4, "Purple (no resin)"},
  };
  for (const auto& [w, name] : named) {
    EXPECT_EQ(w->toolTip(), name);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->text(QAccessible::Name), name);
  }
  const std::pair<QWidget*, const char*> edits[] = {
      {f.editPX, "Position X"},
      {f.editPZ, "Position Z"},
      {f.editRY, "Rotation Y"},
      {f.editSz, "Scale Z"},
  };
  for (const auto& [w, name] : edits)
    EXPECT_EQ(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name), name);
}

// Closing the window stops a running load at its next step; the window can then be freed.
class CloseDuringLoadTest : public WindowSuite<CloseDuringLoadTest> {};

TEST_F(CloseDuringLoadTest, StopsTheLoadAndLeavesNothingHalfBuilt) {
  TForm1& f = Form();
  const std::string big = Fixture("big.stl", stlfiles::Binary(stlfiles::Strip(300000)));
  int stepsAfterClose = -1;
  QTimer::singleShot(0, &f, [&] {
    f.close();
    stepsAfterClose = 0;
    QObject::connect(f.Arc1, &TArc::EndAngleChanged, &f, [&] { ++stepsAfterClose; });
  });
  ClickAdd(big);
  EXPECT_FALSE(f.isVisible());
  EXPECT_FALSE(LoadInProgress());
  EXPECT_EQ(stepsAfterClose, 0) << "the load went on after the close";
  EXPECT_EQ(f.ThreeDobjList.length, 1);
  EXPECT_EQ(f.ListBox1->count(), 0);
  EXPECT_TRUE(f.Dummy2->Children().size() == 2u) << "only the marker and the plate remain";
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  form_.reset();  // the window goes as the program's end frees it
  EXPECT_EQ(Form1, nullptr);
}

}  // namespace
