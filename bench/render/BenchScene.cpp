/*
 * Builds a fixed 3D scene for timing frames and fills its box and sphere meshes with generated
 * triangles. The constructor places its nodes under the viewport's root, some of them through a
 * rig or a models group, and gives them all to one owner. Both fill functions follow the same
 * order: size the buffers, take raw pointers into them, let a shared writer append the facets,
 * then write the indices. Sizing has to come first because the writer neither grows nor checks
 * anything.
 */
#include "BenchScene.h"

#include <QVector3D>
#include <cmath>
#include <numbers>

#include "viewport/Viewport3D.h"

namespace {

// Owner and parent play separate parts: the owner decides lifetime, the parent decides where the
// node sits in the scene.
template <class T>
T* Make(QObject* owner, TControl3D& parent) {
  auto* node = new T(owner);  // owned by owner
  parent.AddObject(node);
  return node;
}

TLightMaterialSource* Lit(QObject* owner, TAlphaColor diffuse, TAlphaColor ambient, int shine) {
  auto* m = new TLightMaterialSource(owner);
  m->SetDiffuse(diffuse);
  m->SetAmbient(ambient);
  m->SetShininess(shine);
  return m;
}

TColorMaterialSource* Flat(QObject* owner, TAlphaColor color) {
  auto* m = new TColorMaterialSource(owner);
  m->SetColor(color);
  return m;
}

void AddText(QObject* owner, TControl3D& root, TMaterialSource* m, TPoint3D at, TPoint3D turn) {
  auto* t = Make<TText3D>(owner, root);
  t->Text = QStringLiteral("100 mm");
  t->Width = 14, t->Height = 6, t->Depth = 0.3f, t->Flatness = 1, t->Sides = sdFront;
  t->WordWrap = false;
  t->SetTwoSide(true);
  t->SetMaterialSource(m);
  t->Position.SetPoint(at);
  t->RotationAngle.SetPoint(turn);
}

// Corner order a, b, c counter-clockwise seen from outside, like a model file's facets.
struct TFacetWriter {
  // These point into buffers already sized by the caller; each Add moves the index on by three
  // vertices.
  TPoint3D* v;
  TPoint3D* n;
  TPointF* t;
  int64_t at = 0;
  void Add(const QVector3D& a, const QVector3D& b, const QVector3D& c) {
    // With this corner order the cross product points outward. All three vertices get this one
    // normal, so neighbouring facets cannot share vertices.
    const QVector3D normal = QVector3D::crossProduct(b - a, c - a).normalized();
    for (const QVector3D& p : {a, b, c}) {
      v[at] = {p.x(), p.y(), p.z()};
      n[at] = {normal.x(), normal.y(), normal.z()};
      // The texture coordinate follows the facet's slope: a normal z of 1 gives about 0.63, 0
      // gives 0.3 and -1 about -0.03.
      t[at++] = {normal.z() / 3 + 0.3f, 0};
    }
  }
};

}  // namespace

void FillBox(TMeshData& data, TPoint3D lo, TPoint3D hi) {
  // Six faces of two triangles with three corners each make 36.
  data.VertexBuffer.SetLength(36);
  data.IndexBuffer.SetLength(36);
  TFacetWriter w{data.VertexBuffer.VerticesData(), data.VertexBuffer.NormalsData(),
                 data.VertexBuffer.TexCoord0Data()};
  const QVector3D l(lo.X, lo.Y, lo.Z), h(hi.X, hi.Y, hi.Z), mid = (l + h) / 2;
  // Bits 0, 1 and 2 of i choose the high side in x, y and z, so corner 5 is high x, low y, high z.
  auto corner = [&](int i) {
    return QVector3D(i & 1 ? h.x() : l.x(), i & 2 ? h.y() : l.y(), i & 4 ? h.z() : l.z());
  };
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    QVector3D a = corner(f[0]), b = corner(f[1]), c = corner(f[2]), d = corner(f[3]);
    // The table already winds outward when lo is below hi on each axis. Reversing one axis mirrors
    // the box, and swapping b and d then restores the winding.
    if (QVector3D::dotProduct(QVector3D::crossProduct(b - a, c - a), a - mid) < 0) std::swap(b, d);
    w.Add(a, b, c);
    w.Add(a, c, d);
  }
  uint32_t* idx = data.IndexBuffer.Data();
  for (int k = 0; k < 36; k += 3) idx[k] = k + 2, idx[k + 1] = k + 1, idx[k + 2] = k;
}

void FillSphere(TMeshData& data, int64_t facets, float radius, TPoint3D centre) {
  // Slices come out at about twice the stacks: 1,000,000 facets give 500 stacks and 1000 slices,
  // and 2 * 500 * 1000 is the full count.
  const int64_t stacks = std::max<int64_t>(2, std::llround(std::sqrt(facets / 4.0)));
  const int64_t slices = facets / (2 * stacks);
  data.VertexBuffer.SetLength(3 * 2 * stacks * slices);
  data.IndexBuffer.SetLength(3 * 2 * stacks * slices);
  TFacetWriter w{data.VertexBuffer.VerticesData(), data.VertexBuffer.NormalsData(),
                 data.VertexBuffer.TexCoord0Data()};
  const QVector3D c(centre.X, centre.Y, centre.Z);
  auto at = [&](int64_t i, int64_t j) {
    const double theta = std::numbers::pi * double(i) / double(stacks);
    const double phi = 2 * std::numbers::pi * double(j) / double(slices);
    return c + radius * QVector3D(float(std::sin(theta) * std::cos(phi)),
                                  float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
  };
  for (int64_t i = 0; i < stacks; ++i)
    for (int64_t j = 0; j < slices; ++j) {
      // In the first and last stack one of the two facets has two corners at a pole and collapses.
      // It is still written, so the vertices fill the length set above.
      w.Add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      w.Add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  uint32_t* idx = data.IndexBuffer.Data();
  for (int64_t k = 0; k < w.at; k += 3) {
    idx[k] = uint32_t(k + 2), idx[k + 1] = uint32_t(k + 1), idx[k + 2] = uint32_t(k);
  }
}

TBenchScene::TBenchScene(QObject* owner, TViewport3D& viewport, int64_t modelFacets) {
  TDummy& root = viewport.Root();
  auto* rig = Make<TDummy>(owner, root);
  Camera = Make<TCamera>(owner, *rig);
  Camera->Position.SetPoint({0, -40, -100});
  auto* models = Make<TDummy>(owner, root);
  Make<TCube>(owner, *models);
  auto* grid = Make<TGrid3D>(owner, root);
  grid->Width = grid->Height = 100, grid->Frequency = 10, grid->Marks = 1;
  grid->LineColor = 0x50505050;
  grid->RotationAngle.SetX(90);
  Camera->Target = grid;
  viewport.SetCamera(Camera);
  for (auto [color, at] : {std::pair{0xFFFFFFFFu, TPoint3D{0, -40, 0}}, {0xFFDCDCDCu, {}}}) {
    auto* light = Make<TLight>(owner, root);
    light->LightType = TLightType::Point, light->Color = color;
    light->Position.SetPoint(at);
  }
  auto* outline = Make<TPath3D>(owner, root);
  outline->Sides = sdShaft, outline->Depth = 0.2f, outline->Flatness = 2;
  outline->Width = outline->Height = 4, outline->WrapMode = TMeshWrapMode::Original;
  outline->SetTwoSide(true);
  outline->SetMaterialSource(Flat(owner, 0xFF6495ED));
  outline->RotationAngle.SetX(90);
  const TPointF corners[] = {{-100, -100}, {0, -100}, {0, 0}, {-100, 0}};
  // Each edge is a separate segment; the remainder takes the last one from corner 3 back to corner
  // 0.
  for (int i = 0; i < 4; ++i) {
    outline->Path().MoveTo(corners[i]);
    outline->Path().LineTo(corners[(i + 1) % 4]);
  }
  auto* black = Flat(owner, 0xFF696969);
  AddText(owner, root, black, {0, 0, 55}, {270, 0, 0});
  AddText(owner, root, black, {55, 0, 0}, {270, 0, 180});

  auto* plate = Make<TMesh>(owner, *models);
  plate->Position.SetPoint({1, 1, 1});
  plate->SetMaterialSource(Lit(owner, 0xFFD8BFD8, 0xFF202020, 30));
  // The position adds 1, so -51 to 49 becomes -50 to 50 in x and z, the extent of the 100-wide
  // grid.
  FillBox(plate->Data(), {-51, -1, -51}, {49, 2, 49});  // top face on the grid's plane
  Model = Make<TMesh>(owner, *models);
  Model->Position.SetPoint({1, 1, 1});
  Model->RotationAngle.SetX(90);
  Model->SetMaterialSource(Lit(owner, 0xFF2E8B57, 0xFF303030, 15));
  // A centre z equal to the radius puts the sphere's lowest point at local z 0.
  FillSphere(Model->Data(), modelFacets, 18, {0, 0, 18});  // under Light1, on the plate
}
