// Orient for printing and the support settings through the real window: the plate's Orient
// button, its progress dialog and Cancel, the message with the support resin, undo; the export
// menu's "Support settings..." entry.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>
#include <numbers>

#include "ExportCommand.h"
#include "GenStl.h"
#include "PlateJobs.h"
#include "PrinterSettingsDialog.h"
#include "SupportSettingsDialog.h"
#include "WindowSuite.h"

namespace {

// A wedge 40 long and 30 deep, rising to 20 at its back, with its nose bevelled, drawn lying
// on its long slant (turned about y until the slant's normal points down); so the bevel hangs
// over the plate. Facets 0 and 1 are its flat bottom.
std::vector<stlfiles::Facet> WedgeOnItsSlant() {
  const double profile[4][2] = {{-20, 0}, {20, 0}, {20, 20}, {-10, 10}};  // x, z
  const double turn = std::atan2(10.0, 30.0) + std::numbers::pi;
  const auto at = [&](int k, float y) {
    const double x = profile[k][0], z = profile[k][1];
    return std::array<float, 3>{float(x * std::cos(turn) + z * std::sin(turn)), y,
                                float(-x * std::sin(turn) + z * std::cos(turn))};
  };
  std::vector<stlfiles::Facet> facets;
  const auto add = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
    facets.push_back(stlfiles::Tri(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]));
  };
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    add(at(k, -15), at(n, 15), at(n, -15));
    add(at(k, -15), at(k, 15), at(n, 15));
  }
  add(at(0, -15), at(1, -15), at(2, -15));
  add(at(0, -15), at(2, -15), at(3, -15));
  add(at(0, 15), at(2, 15), at(1, 15));
  add(at(0, 15), at(3, 15), at(2, 15));
  return facets;
}

class OrientCommandTest : public WindowSuite<OrientCommandTest> {
 protected:
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);  // the user's own settings stay untouched
    QFile::remove(QString::fromStdString(UserProfilePath()));
    QFile::remove(QString::fromStdString(UserSupportSettingsPath()));
    WindowSuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    WindowSuite::TearDownTestSuite();
    QFile::remove(QString::fromStdString(UserSupportSettingsPath()));
  }
  tThreeDobj& Obj(int i) { return Form().ThreeDobjList.ThreeDobjVet[i]; }
  void AddAndSelect(const QString& name, const std::vector<stlfiles::Facet>& facets) {
    ClickAdd(Fixture(name, stlfiles::Binary(facets)));
    QListWidget* list = Form().ListBox1;
    const int row = list->count() - 1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }
  QPointer<QProgressDialog> ClickOrient() {
    QTest::mouseClick(Form().OrientButton, Qt::LeftButton);
    return Form().findChild<QProgressDialog*>(QStringLiteral("OrientProgress"));
  }
  void Undo() {
    QApplication::setActiveWindow(&Form());
    Form().ListBox1->setFocus();
    QTest::keyClick(Form().ListBox1, Qt::Key_Z, Qt::ControlModifier);
  }
};

TEST_F(OrientCommandTest, AWedgeLyingOnItsSlantIsTurnedAndUndoPutsItBack) {
  AddAndSelect("wedge.stl", WedgeOnItsSlant());
  tThreeDobj& wedge = Obj(Form().ThreeDobjList.length - 1);
  const tModelTransform before = TransformOf(wedge);
  const QPointer<QProgressDialog> progress = ClickOrient();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isModal());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().Orient->Running(); }, 60000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return progress.isNull(); }));
  ASSERT_EQ(messages_.size(), 1);
  const QRegularExpression said(
      QStringLiteral(R"(^Support resin: (\d+\.\d\d) ml before, (\d+\.\d\d) ml after$)"));
  const QRegularExpressionMatch m = said.match(messages_.front());
  ASSERT_TRUE(m.hasMatch()) << messages_.front().toStdString();
  EXPECT_LT(m.captured(2).toDouble(), m.captured(1).toDouble());
  // Turned, it stands on the plate; across the plate it stays where it was.
  EXPECT_NE(TransformOf(wedge), before);
  EXPECT_NEAR(PlacedBounds(wedge).zmin, 0, 1e-4);
  EXPECT_EQ(wedge.px, before.px);
  EXPECT_EQ(wedge.py, before.py);
  // The panel shows the new turn; one undo puts the model back as it was.
  EXPECT_NEAR(Form().editRY->text().toDouble(), wedge.ry, 5e-5)
      << Form().editRY->text().toStdString();
  Undo();
  EXPECT_EQ(TransformOf(wedge), before);
}

// A 10 x 10 x 20 mm stem under a 50 x 10 x 5 mm slab, turned to stand on the end of its slab:
// no side needs less support resin, so Orient leaves it as it stands, says so, and adds no step.
TEST_F(OrientCommandTest, AModelOnItsBestSideStaysAndOrientSaysSo) {
  std::vector<stlfiles::Facet> t = stlfiles::Box(-5, -5, 0, 5, 5, 20.5f);
  for (const stlfiles::Facet& f : stlfiles::Box(-25, -5, 20, 25, 5, 25)) t.push_back(f);
  AddAndSelect("T.stl", t);
  tThreeDobj& obj = Obj(Form().ThreeDobjList.length - 1);
  tModelTransform onItsEnd = TransformOf(obj);
  onItsEnd.ry = 90;
  StoreTransform(obj, onItsEnd);
  obj.pz = float(obj.pz - PlacedBounds(obj).zmin);
  const tModelTransform before = TransformOf(obj);
  const size_t steps = Form().History.UndoCount();
  ClickOrient();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().Orient->Running(); }, 120000));
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                     R"(^Support resin: \d+\.\d\d ml; no side tried needs less, )"
                                     R"(so the model stays as it stands$)"))
                  .match(messages_.front())
                  .hasMatch())
      << messages_.front().toStdString();
  EXPECT_EQ(TransformOf(obj), before);
  EXPECT_EQ(Form().History.UndoCount(), steps);
}

// A sphere of 200,000 facets keeps the search busy for seconds: Cancel stops it, the model
// stays as it was, nothing is said and nothing is left to undo but the add.
TEST_F(OrientCommandTest, CancelLeavesTheModelAsItWas) {
  WriteBinaryStl(PathOf(QStringLiteral("sphere.stl")), 200000);
  ClickAdd(PathOf(QStringLiteral("sphere.stl")));
  QListWidget* list = Form().ListBox1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(list->count() - 1)).center());
  const tModelTransform before = TransformOf(Obj(Form().ThreeDobjList.length - 1));
  const QPointer<QProgressDialog> progress = ClickOrient();
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() >= 1; }, 60000));
  QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_EQ(progress->labelText(), QStringLiteral("Cancelling..."));
  // Meanwhile the plate's edits wait: a second Orient is refused.
  Form().OrientButton->click();
  EXPECT_EQ(
      messages_,
      QStringList{TPlateJobs::RefusedText(QStringLiteral("The model is still being oriented"))});
  messages_.clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form().Orient->Running(); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return progress.isNull(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  const int32_t last = Form().ThreeDobjList.length - 1;
  EXPECT_EQ(TransformOf(Obj(last)), before);
  const int32_t count = Form().ThreeDobjList.length;
  Undo();  // the add, not an orientation
  EXPECT_EQ(Form().ThreeDobjList.length, count - 1);
}

// The export button's menu holds the support settings beside the printer's; OK saves them in
// the user's settings folder, where the next orientation reads them.
TEST_F(OrientCommandTest, SupportSettingsFromTheExportMenuAreSavedForTheUser) {
  QAction* action = Form().ExportLayersButton->menu()->findChild<QAction*>(
      QStringLiteral("SupportSettingsAction"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), QStringLiteral("Support settings..."));
  action->trigger();
  auto* dialog = Form().findChild<TSupportSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  auto* elevation = dialog->findChild<QLineEdit*>(QStringLiteral("elevation"));
  elevation->clear();
  QTest::keyClicks(elevation, QStringLiteral("2.5"));
  dialog->PadBox->setChecked(false);
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  const tSupportSettings saved = LoadUserSupportSettings();
  EXPECT_EQ(saved.elevationMm, 2.5);
  EXPECT_FALSE(saved.pad);
  QTest::qWait(0);
}

}  // namespace
