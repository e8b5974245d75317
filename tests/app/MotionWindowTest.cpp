// A big model dragged across the plate through the real window: drawn from its stand-in while
// it moves, and whole again once it stops, the same picture as one drawn without the stand-in.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>

#include "DisplayMesh.h"
#include "GenStl.h"
#include "IslandMarks.h"
#include "WindowSuite.h"
#include "scene/Nodes3D.h"
#include "viewport/Viewport3D.h"

namespace {

class MotionWindowTest : public WindowSuite<MotionWindowTest> {
 protected:
  // A sphere of more facets than the budget, selected.
  static void SetUpTestSuite() {
    WindowSuite::SetUpTestSuite();
    answer_ = PathOf("sphere.stl");
    WriteBinaryStl(*answer_, kMovingBudget + 50'000);
    QTest::mouseClick(form_->SpeedButton4, Qt::LeftButton);
    ASSERT_EQ(form_->ListBox1->count(), 1);
    form_->ListBox1->setCurrentRow(0);
    form_->ListBox1Click(nullptr);
  }
  tThreeDobj& Sphere() { return Form().ThreeDobjList.ThreeDobjVet.at(1); }
  // Turns the event loop until the islands check answered and the frame shows the scene whole.
  QImage StillFrame() {
    TViewport3D* v = Form().Viewport3D1;
    QElapsedTimer clock;
    clock.start();
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while ((Form().Islands->Busy() || !v->ShowsStillFrame() || clock.elapsed() < 300) &&
             clock.elapsed() < 30000);
    const QImage frame = v->GrabFrame().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(v->ShowsStillFrame()) << "the picture was not kept";
    return frame;
  }
};

TEST_F(MotionWindowTest, AStillFrameAfterADragShowsTheWholeModel) {
  TForm1& f = Form();
  ASSERT_FALSE(Sphere().movingMeshes.empty()) << "no stand-in was made";
  int64_t standInFacets = 0;
  for (const TMesh* mesh : Sphere().movingMeshes)
    standInFacets += mesh->Data().IndexBuffer.Length() / 3;
  EXPECT_LE(standInFacets, kMovingFacets);
  StillFrame();
  for (int step = 1; step <= 5; ++step) {
    f.editPX->setText(QString::number(step * 2));
    QTest::mouseClick(f.Button11, Qt::LeftButton);
    f.Viewport3D1->GrabFrame();
    EXPECT_FALSE(f.Viewport3D1->ShowsStillFrame()) << "step " << step;
    QTest::qWait(16);
  }
  const QImage still = StillFrame();

  // The same plate drawn without the stand-in.
  for (TMesh* mesh : Sphere().movingMeshes) mesh->SetVisible(false);
  for (TMesh* mesh : Sphere().meshes) mesh->SetDrawnIn(TFrameKind::Any);
  const QImage reference = StillFrame();
  for (TMesh* mesh : Sphere().meshes) mesh->SetDrawnIn(TFrameKind::Still);
  for (TMesh* mesh : Sphere().movingMeshes) mesh->SetVisible(true);
  EXPECT_TRUE(still == reference) << "the still frame differs from one without the stand-in";
}

// Ok and a click in the list change only the model's material: the kept picture is recoloured
// where the model shows, in parts, and no scene is drawn. A move of the selected model (its
// placement matrix) draws the scene again. Each shows what a whole frame of that plate shows.
TEST_F(MotionWindowTest, ASelectionRecoloursTheKeptPictureAsAWholeFrameDrawsIt) {
  TForm1& f = Form();
  TViewport3D* v = f.Viewport3D1;
  QListWidget* list = f.ListBox1;
  const QPoint row = list->visualItemRect(list->item(0)).center();
  struct TStep {
    const char* Name;
    std::function<void()> Act;
    bool Redraws;
  };
  const TStep steps[] = {
      {"Ok", [&] { QTest::mouseClick(f.Button6, Qt::LeftButton); }, false},
      {"list", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row); }, false},
      {"move",
       [&] {
         f.editPX->setText(QStringLiteral("7"));
         QTest::mouseClick(f.Button11, Qt::LeftButton);
       },
       true},
  };
  StillFrame();
  QImage before = StillFrame();
  for (const TStep& step : steps) {
    const int64_t scenes = v->SceneFramesDrawn(), repaints = v->RepaintsDrawn();
    step.Act();
    const QImage shown = StillFrame();
    if (step.Redraws) {
      EXPECT_GT(v->SceneFramesDrawn(), scenes) << step.Name;
    } else {
      EXPECT_EQ(v->SceneFramesDrawn(), scenes) << step.Name << ": the scene was drawn again";
      EXPECT_GE(v->RepaintsDrawn() - repaints, 2) << step.Name << ": not recoloured in parts";
    }
    EXPECT_FALSE(shown == before) << step.Name << ": the picture did not change";
    // The same plate drawn whole: any announced change lets the kept picture go.
    v->Root().SetVisible(true);
    const int64_t redrawn = v->SceneFramesDrawn();
    const QImage whole = StillFrame();
    EXPECT_GT(v->SceneFramesDrawn(), redrawn) << step.Name;
    EXPECT_TRUE(shown == whole) << step.Name << ": the picture differs from a whole frame";
    before = whole;
  }
  EXPECT_EQ(f.Current_Sel_ThreeDobj, 1);
}

}  // namespace
