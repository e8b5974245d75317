// The viewport of the main window and its scene: camera rig, plate grid and outline, lights,
// materials, the dimension texts and the slice path.
#include "Main_1F.h"
#include "ThreeD.h"
#include "controls/AlignLayout.h"
#include "scene/Materials.h"
#include "scene/Nodes3D.h"
#include "viewport/Viewport3D.h"

namespace {

// Builds the fixed contents of the 3D view and keeps each node in a member of the form for other
// code to use. Materials and the viewport must exist first: the scene and its texts hang their
// nodes under the viewport's root and take STD_material and black_material as they stand at that
// moment. Nodes get two links, the form as owner and a scene parent through AddObject. Structure
// meshes made later go under Dummy2 and borrow the grid's mouse handlers, so they need the scene
// built.
template <typename T>
T* Node(QObject* owner, const char* name) {
  auto* n = new T(owner);  // owned by the window
  n->setObjectName(QLatin1String(name));
  return n;
}

// Emissive and specular are the same for every lit material; only diffuse, ambient and shininess
// tell them apart.
TLightMaterialSource* LitMaterial(QObject* owner, const char* name, TAlphaColor diffuse,
                                  TAlphaColor ambient, int shininess) {
  auto* m = Node<TLightMaterialSource>(owner, name);
  m->SetDiffuse(diffuse);
  m->SetAmbient(ambient);
  m->SetEmissive(0x00000000);
  m->SetSpecular(0xFF606060);
  m->SetShininess(shininess);
  return m;
}

TColorMaterialSource* ColorMaterial(QObject* owner, const char* name, TAlphaColor color) {
  auto* m = Node<TColorMaterialSource>(owner, name);
  m->SetColor(color);
  return m;
}

TLight* PointLight(QObject* owner, const char* name, TAlphaColor color, TPoint3D at) {
  auto* l = Node<TLight>(owner, name);
  l->LightType = TLightType::Point;
  l->Color = color;
  l->SpotCutOff = 180;
  l->Position.SetPoint(at);
  return l;
}

// "100 mm" lying flat beside the plate.
TText3D* DimensionText(QObject* owner, const char* name, TMaterialSource* material, TPoint3D at) {
  auto* t = Node<TText3D>(owner, name);
  t->Text = QStringLiteral("100 mm");
  t->Width = 14;
  t->Height = 6;
  t->Depth = 0.3f;
  t->Position.SetPoint(at);
  // Only the front face is built (see Sides), so drawing it from both sides keeps the text visible
  // from under the plate.
  t->SetTwoSide(true);
  t->WordWrap = false;
  t->Flatness = 1;
  t->Sides = sdFront;
  t->SetMaterialSource(material);
  return t;
}

}  // namespace

void TForm1::BuildMaterials() {
  Material_oggetto = LitMaterial(this, "Material_oggetto", 0xFF2E8B57, 0xFF303030, 15);
  material_piatto = LitMaterial(this, "material_piatto", 0xFFD8BFD8, 0xFF202020, 30);
  material_supports = LitMaterial(this, "material_supports", 0xFFE8A33C, 0xFF403020, 10);
  material_holes = LitMaterial(this, "material_holes", 0xFF303848, 0xFF101018, 10);
  material_selected = LitMaterial(this, "material_selected", 0xFF40E0D0, 0xFF507090, 30);
  STD_material = ColorMaterial(this, "STD_material", 0xFF6495ED);
  black_material = ColorMaterial(this, "black_material", 0xFF696969);
  TextureMaterialSource1 = Node<TTextureMaterialSource>(this, "TextureMaterialSource1");
}

void TForm1::BuildViewport() {
  Viewport3D1 = new TViewport3D(this);
  Viewport3D1->setObjectName(QStringLiteral("Viewport3D1"));
  Viewport3D1->SetColor(0xFFFFFFFF);
  // The cast is unchecked: the form's layout must already be a TDockLayout when this runs.
  static_cast<TDockLayout*>(layout())->AddControl(Viewport3D1, TAlignLayout::Client);
}

void TForm1::BuildScene() {
  TDummy& root = Viewport3D1->Root();
  Dummy1 = Node<TDummy>(this, "Dummy1");
  root.AddObject(Dummy1);
  Camera1 = Node<TCamera>(this, "Camera1");
  Camera1->AngleOfView = 45;
  // The offset is relative to Dummy1, so turning Dummy1 swings the camera around its origin at a
  // distance of 80.
  Camera1->Position.SetPoint({0, 0, -80});
  Dummy1->AddObject(Camera1);

  Dummy2 = Node<TDummy>(this, "Dummy2");
  root.AddObject(Dummy2);
  Cube1 = Node<TCube>(this, "Cube1");
  // The marker moves with every press: not a reason to draw the plate again.
  Cube1->SetOverlay(true);
  Dummy2->AddObject(Cube1);

  Grid3D1 = Node<TGrid3D>(this, "Grid3D1");
  Grid3D1->Width = 100;
  Grid3D1->Height = 100;
  Grid3D1->Depth = 0.001f;
  // The grid is made upright in X and Y; this turn lays it flat, so its Height runs along Z and
  // its borders lie at -50 and 50 on both axes.
  Grid3D1->RotationAngle.SetX(90);
  Grid3D1->TwoSide = true;
  Grid3D1->Frequency = 10;
  Grid3D1->Marks = 1;
  // The leading 0x50 is the alpha, 80 of 255, so the lines are about a third opaque.
  Grid3D1->LineColor = 0x50505050;
  root.AddObject(Grid3D1);
  Camera1->Target = Grid3D1;
  Viewport3D1->SetCamera(Camera1);

  Light1 = PointLight(this, "Light1", 0xFFFFFFFF, {0, -40, 0});
  root.AddObject(Light1);
  Light2 = PointLight(this, "Light2", 0xFFDCDCDC, {0, 0, 0});
  root.AddObject(Light2);

  // The plate outline: four separate walls along the border of the grid.
  Grid_contour = Node<TPath3D>(this, "Grid_contour");
  Grid_contour->Sides = sdShaft;
  Grid_contour->Depth = 0.2f;
  Grid_contour->SetMaterialSource(STD_material);
  Grid_contour->SetTwoSide(true);
  Grid_contour->Flatness = 2;
  Grid_contour->RotationAngle.SetX(90);
  Grid_contour->Width = 4;
  Grid_contour->Height = 4;
  Grid_contour->WrapMode = TMeshWrapMode::Original;
  // The path runs from (-100, -100) to (0, 0) and keeps its coordinates: half a plate along
  // X and Z puts its walls on the grid's border.
  Grid_contour->Position.SetPoint({50, 0, 50});
  // With the turn and the shift of 50, (-100, -100) lands at X -50, Z -50 and (0, 0) at X 50, Z
  // 50.
  const TPointF corners[] = {{-100, -100}, {0, -100}, {0, 0}, {-100, 0}};
  for (int i = 0; i < 4; ++i) {
    // A MoveTo for each side keeps the walls separate; the modulo closes the outline, as i = 3
    // joins (-100, 0) to corner 0.
    Grid_contour->Path().MoveTo(corners[i]);
    Grid_contour->Path().LineTo(corners[(i + 1) % 4]);
  }
  root.AddObject(Grid_contour);

  Path3D1 = Node<TPath3D>(this, "Path3D1");
  Path3D1->Width = 4;
  Path3D1->Height = 4;
  Path3D1->WrapMode = TMeshWrapMode::Original;
  Path3D1->Depth = 0.5f;
  Path3D1->RotationAngle.SetX(90);
  Path3D1->Sides = sdFront | sdBack | sdShaft;
  Path3D1->Flatness = 1;
  // Presses go through the slice path to whatever lies behind it.
  Path3D1->SetHitTest(false);
  Path3D1->SetOverlay(true);  // a new cut need not draw the plate again
  root.AddObject(Path3D1);
}

void TForm1::BuildSceneTexts() {
  TDummy& root = Viewport3D1->Root();
  // Z 55 is 5 beyond the grid's border at 50.
  Text3D2 = DimensionText(this, "Text3D2", black_material, {0, 0, 55});
  Text3D2->RotationAngle.SetX(270);
  root.AddObject(Text3D2);
  txt3d1_a = DimensionText(this, "txt3d1_a", black_material, {55, 0, 0});
  txt3d1_a->WrapMode = TMeshWrapMode::Original;
  // The extra 90 turns this text to run along the border at X 50.
  txt3d1_a->RotationAngle.SetPoint({270, 0, 90});
  root.AddObject(txt3d1_a);
}

// The returned mesh already hangs under Dummy2.
TMesh* TForm1::PlateStructureMesh(const tSTLtype& solids, TLightMaterialSource* material) {
  TMesh* mesh = nullptr;
  CreateMesh(mesh, *Dummy2, this, true);
  LoadSmallStructIntoMesh(*mesh, solids);
  mesh->SetMaterialSource(material);
  // The grid's handlers are read at this call, so they must be assigned before it for presses on
  // the structure to act as presses on the plate.
  mesh->OnMouseDown = Grid3D1->OnMouseDown;
  mesh->OnMouseUp = Grid3D1->OnMouseUp;
  mesh->OnMouseMove = Grid3D1->OnMouseMove;
  return mesh;
}
