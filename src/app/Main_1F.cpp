#include "Main_1F.h"

#include <QCoreApplication>
#include <QTimer>

#include "BackgroundJob.h"
#include "ExportCommand.h"
#include "IslandMarks.h"
#include "controls/Forms.h"
#include "controls/Shapes.h"
#include "rtl/SysUtils.h"
#include "scene/Nodes3D.h"
#include "scene/RayCast.h"
#include "viewport/Viewport3D.h"

TForm1* Form1 = nullptr;

namespace {

const char* const kPlateFileName = "Piatto10cmC.stl";

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent) {
  setObjectName(QStringLiteral("Form1"));
  SetCaption(QStringLiteral("Form1"));
  resize(1146, 680);
  BuildComponents();
  BuildMaterials();
  BuildLeftPanel();
  BuildViewport();
  BuildScene();
  BuildSceneTexts();
  BuildInspector();
  BuildToolPanel();
  BindHandlers();
  BuildExportCommand();
  BuildPlateCommands();
  BindPlateKeys();
  BuildSupportCommands();
  BindSupportCommands();
  BuildHollowCommands();
  BuildFileCommands();
  BuildIslandsCheck();
  BuildPlateJobs();
  BuildOverlapMarks();
  Form1 = this;
  try {
    FormCreate(this);
  } catch (...) {
    Form1 = nullptr;
    throw;
  }
}

TForm1::~TForm1() {
  // Jobs that read the models' stores stop before the list goes.
  SupportJob->CancelAndWait();
  RebuildJob->CancelAndWait();
  HollowJob->CancelAndWait();
  Islands.reset();  // its worker stops before the stores it copies go
  Export.reset();   // a running export stops before anything it reads goes
  if (Form1 == this) Form1 = nullptr;
}

// The load writes into this window's list and meshes from inside its click handler; it is
// stopped at its next progress step, and the window is freed only after that handler returns.
void TForm1::closeEvent(QCloseEvent* event) {
  Export->CancelAndWait();
  SupportJob->CancelAndWait();
  RebuildJob->CancelAndWait();
  TForm::closeEvent(event);
  if (LoadInProgress()) Application.Terminate();
  QCoreApplication::quit();
}

void TForm1::FormCreate(QObject*) {
  MoveZoomFactor = 0.3f;
  Camera1->Position.SetZ(-100);
  Camera1->Position.SetY(-40);
  ThreeDobjList.ThreeDobjVet.clear();
  ThreeDobjList.length = 0;
  Current_Sel_ThreeDobj = 0;

  // Beside the executable, whatever the working directory.
  const std::string plate = ExtractFilePath(ParamStr0()) + kPlateFileName;
  const bool plateFound = FileExists(plate);
  AddObjToScene(plate, ThreeDobjList, *Dummy2, *progressLabel, *Arc1, this, material_piatto, false);
  MoveObjAbs(ThreeDobjList.ThreeDobjVet[0], 0, 0, 0, true, true);

  tThreeDobj& newest = ThreeDobjList.ThreeDobjVet[ThreeDobjList.length - 1];
  if (newest.meshNum > 0) {
    TMesh* mesh = newest.meshes[0];
    mesh->OnMouseDown = Grid3D1->OnMouseDown;
    mesh->OnMouseUp = Grid3D1->OnMouseUp;
    mesh->OnMouseMove = Grid3D1->OnMouseMove;
  }

  txt3d1_a->RotationAngle.SetX(270);
  txt3d1_a->RotationAngle.SetZ(180);
  txt3d1_a->RotationAngle.SetY(0);
  Circle1->setVisible(false);

  TBrush fill = Fill();
  if (fill.Kind != TBrushKind::None) {
    fill.Kind = TBrushKind::None;
  } else {
    fill.Kind = TBrushKind::Solid;
    fill.Color = 0xFFFFFFFF;
  }
  SetFill(fill);

  if (!plateFound) ShowMissingPlate(plate);
}

// The window runs on without a plate; the message waits for the loop so it shows over the
// window rather than before it.
void TForm1::ShowMissingPlate(const std::string& fileName) {
  const QString text =
      QStringLiteral("Build plate model not found: %1").arg(QString::fromStdString(fileName));
  QTimer::singleShot(0, this, [text] { ShowMessage(text); });
}

TMesh* TForm1::PlateMesh() const {
  if (ThreeDobjList.length < 1) return nullptr;
  const tThreeDobj& plate = ThreeDobjList.ThreeDobjVet[0];
  return plate.meshNum > 0 ? plate.meshes[0] : nullptr;
}

void TForm1::Viewport3D1MouseDown(QObject*, TMouseButton, TShiftState, float X, float Y) {
  myOnMouseDown(X, Y);
}

void TForm1::Viewport3D1MouseMove(QObject*, TShiftState Shift, float X, float Y) {
  myOnMouseMove(Shift, X, Y);
}

void TForm1::Viewport3D1MouseUp(QObject*, TMouseButton, TShiftState, float, float) {
  myOnMouseUp();
}

void TForm1::Viewport3D1MouseWheel(QObject*, TShiftState, int WheelDelta, bool&) {
  Camera1->Position.SetZ(float(double(Camera1->Position.Z()) + WheelDelta / 10.0));
  SetCaption(
      QString::fromStdString(FloatToStrF(Camera1->Position.Z(), TFloatFormat::ffFixed, 8, 4)));
}

// A press on the grid, the plate or a model starts a drag like a press on empty viewport space,
// and drops the marker on the grid.
void TForm1::Grid3D1MouseDown(QObject* Sender, TMouseButton, TShiftState, float X, float Y,
                              TVector3D RayPos, TVector3D RayDir) {
  // After the lay-flat command the press picks a face instead.
  if (layingFlat_ && Sender != Grid3D1) return LayFlatAt(Sender, RayPos, RayDir);
  // While editing support points a press on a model or its structures edits them.
  if (editingPoints_ && Sender != Grid3D1 && Sender != PlateMesh())
    return EditPointAt(Sender, RayPos, RayDir);
  // In the drain holes' mode a press on a model or a hole drills or removes one.
  if (editingHoles_ && Sender != Grid3D1 && Sender != PlateMesh())
    return EditHoleAt(Sender, RayPos, RayDir);
  myOnMouseDown(X, Y);
  PlaceMarker(Sender, RayPos, RayDir);
}

// The ray comes in the sender's frame; the grid's test wants it in the grid's own, so a press
// on the plate or a model marks the point of the grid behind it. A ray that misses the square
// leaves the marker where it was.
void TForm1::PlaceMarker(QObject* sender, TVector3D rayPos, TVector3D rayDir) {
  TRay ray{{rayPos.X, rayPos.Y, rayPos.Z}, {rayDir.X, rayDir.Y, rayDir.Z}};
  if (auto* node = dynamic_cast<TControl3D*>(sender); node != nullptr && node != Grid3D1)
    ray = TransformRay(AbsoluteMatrix(*Grid3D1).inverted() * AbsoluteMatrix(*node), ray);
  TPoint3D Intersection{0, 0, 0};
  const bool met = Grid3D1->RayCastIntersect({ray.Pos.x(), ray.Pos.y(), ray.Pos.z()},
                                             {ray.Dir.x(), ray.Dir.y(), ray.Dir.z()}, Intersection);
  if (!met) return;
  const TVector3D local =
      Dummy2->AbsoluteToLocalVector({Intersection.X, Intersection.Y, Intersection.Z, 1});
  Cube1->SetSize(0.3f, 0.3f, 0.3f);
  Cube1->Position.SetX(local.X);
  Cube1->Position.SetY(local.Y);
  Cube1->Position.SetZ(local.Z);
}

void TForm1::Grid3D1MouseMove(QObject*, TShiftState Shift, float X, float Y, TVector3D, TVector3D) {
  myOnMouseMove(Shift, X, Y);
}

void TForm1::Grid3D1MouseUp(QObject*, TMouseButton, TShiftState, float, float, TVector3D,
                            TVector3D) {
  myOnMouseUp();
}

void TForm1::myOnMouseDown(float x, float y) {
  MousePoint = {x, y};
  MouseDown = true;
}

void TForm1::myOnMouseUp() {
  MouseDown = false;
}

// One orbit step: horizontal travel turns the rig about Y, vertical travel moves the camera up
// or down; the plate hides once the camera is at or below its plane.
void TForm1::myOnMouseMove(TShiftState Shift, float X, float Y) {
  if (!Shift.Contains(ssLeft) || !MouseDown) return;
  const double f = MoveZoomFactor;
  Dummy1->RotationAngle.SetY(
      float(double(Dummy1->RotationAngle.Y()) + (double(X) - MousePoint.X) * f));
  Camera1->Position.SetY(float(double(Camera1->Position.Y()) - (double(Y) - MousePoint.Y) * f));
  if (TMesh* plate = PlateMesh()) plate->SetVisible(Camera1->Position.Y() < 0);
  MousePoint = {X, Y};
}
