#include "SceneRenderer.h"

#include <algorithm>
#include <limits>

#include "scene/RayCast.h"
#include "viewport/SceneSignature.h"

namespace {

// Shapes without a material are drawn in a plain lit grey.
TLitMaterial LitOf(const TLightMaterialSource* m) {
  if (m == nullptr)
    return {ColorVector(0xFFA0A0A0), ColorVector(0xFF202020), ColorVector(0xFF606060),
            ColorVector(0), 30};
  return {ColorVector(m->Diffuse()), ColorVector(m->Ambient()), ColorVector(m->Specular()),
          ColorVector(m->Emissive()), static_cast<float>(m->Shininess())};
}

// Major grid lines are the minor lines' colour at twice its opacity.
TAlphaColor MajorLineColor(TAlphaColor c) {
  const uint32_t alpha = std::min<uint32_t>(2 * (c >> 24), 0xFF);
  return (alpha << 24) | (c & 0xFFFFFF);
}

// Enough to lift a line off a surface in its own plane, too little to show it through a solid.
constexpr float kGridDepthBias = 2e-5f;

bool IsGrid(const TControl3D& node) {
  return dynamic_cast<const TGrid3D*>(&node) != nullptr;
}

bool OnTop(const TControl3D& node) {
  const auto* shape = dynamic_cast<const TShape3D*>(&node);
  return shape != nullptr && shape->OnTop();
}

bool DrawnIn(const TControl3D& node, TFrameKind kind) {
  const auto* mesh = dynamic_cast<const TMesh*>(&node);
  return mesh == nullptr || mesh->DrawnIn() == TFrameKind::Any || mesh->DrawnIn() == kind;
}

// A surface of the kept picture (not a grid, not an overlay) that a frame of this kind draws.
bool Surface(const TControl3D& node, TFrameKind kind) {
  return !IsGrid(node) && !IsOverlay(node) && DrawnIn(node, kind);
}

int64_t TrianglesBelow(const TControl3D& node, TFrameKind kind) {
  if (!node.Visible()) return 0;
  int64_t n = 0;
  if (const auto* frusta = dynamic_cast<const TFrustumMesh*>(&node);
      frusta != nullptr && Surface(node, kind))
    n += frusta->DrawnTriangles();
  else if (const auto* mesh = dynamic_cast<const TMesh*>(&node);
           mesh != nullptr && Surface(node, kind))
    n += mesh->Data().IndexBuffer.Length() / 3;
  for (const TControl3D* child : node.Children()) n += TrianglesBelow(*child, kind);
  return n;
}

// How a still frame draws a surface in parts: Units runs of Each triangles, a mesh's as Indices
// indices each, frusta by instance, other shapes whole.
struct TRuns {
  int64_t Units = 1, Each = 1, Indices = 0;
};

TRuns RunsOf(const TControl3D& node) {
  if (const auto* frusta = dynamic_cast<const TFrustumMesh*>(&node))
    return {int64_t(frusta->Frusta().size()), std::max(1, 4 * frusta->Sides()), 0};
  if (const auto* mesh = dynamic_cast<const TMesh*>(&node))
    return {mesh->Data().IndexBuffer.Length() / 3, 1, 3};
  return {};
}

}  // namespace

TSceneRenderer::TSceneRenderer(QOpenGLExtraFunctions& gl, TShapeCache& shapes)
    : gl_(gl), shapes_(shapes), cube_(gl) {}

void TSceneRenderer::Collect(const TControl3D& node, const QMatrix4x4& parent) {
  if (!node.Visible()) return;
  const QMatrix4x4 model = parent * LocalMatrix(node);
  if (const auto* light = dynamic_cast<const TLight*>(&node)) {
    const QVector4D color = ColorVector(light->Color);
    const QVector4D where = light->LightType == TLightType::Directional
                                ? QVector4D(model.mapVector({0, 0, 1}), 0)
                                : QVector4D(model.map(QVector3D()), 1);
    lights_.push_back({where, color.toVector3D()});
  } else {
    items_.push_back({&node, model});
  }
  for (const TControl3D* child : node.Children()) Collect(*child, model);
}

TGpuMesh& TSceneRenderer::Gpu(const TControl3D& node, const TMeshData& data) {
  TGpuEntry& e = meshes_[&node];
  if (!e.Mesh || e.Node != &node) e = {&node, std::make_unique<TGpuMesh>(gl_), nullptr};
  if (uploadBudget_ == nullptr) {
    int64_t unlimited = std::numeric_limits<int64_t>::max();
    uploadedVertices_ += e.Mesh->Sync(data, unlimited);
  } else {
    uploadedVertices_ += e.Mesh->Sync(data, *uploadBudget_);
  }
  if (!e.Mesh->Failed()) {
    e.Reported = false;
  } else if (!e.Reported) {
    e.Reported = true;
    refusedTriangles_ += data.IndexBuffer.Length() / 3;
  }
  return *e.Mesh;
}

TGpuFrusta& TSceneRenderer::GpuFrusta(const TFrustumMesh& node) {
  TGpuEntry& e = meshes_[&node];
  if (!e.Frusta || e.Node != &node) e = {&node, nullptr, std::make_unique<TGpuFrusta>(gl_)};
  const int64_t sent = e.Frusta->Sync(node);
  uploadedFrusta_ += sent;
  if (uploadBudget_ != nullptr) *uploadBudget_ -= sent * int64_t(sizeof(TFrustumInstance));
  return *e.Frusta;
}

// Frusta take the lit program whatever their material: they are solids.
void TSceneRenderer::DrawFrusta(const TItem& item, const TFrustumMesh& frusta, int64_t first,
                                int64_t count) {
  TGpuFrusta& gpu = GpuFrusta(frusta);
  SetCulling(!frusta.TwoSide());
  program_.SetLit(LitOf(dynamic_cast<const TLightMaterialSource*>(frusta.MaterialSource())), true);
  program_.SetModel(item.Model);
  gpu.Draw(first, count < 0 ? int64_t(frusta.Frusta().size()) : count);
}

void TSceneRenderer::ApplyMaterial(const TMaterialSource* material) {
  if (const auto* c = dynamic_cast<const TColorMaterialSource*>(material))
    return program_.SetColor(ColorVector(c->Color()));
  if (const auto* t = dynamic_cast<const TTextureMaterialSource*>(material);
      t != nullptr && !t->Texture().isNull()) {
    TTextureEntry& e = textures_[t];
    if (!e.Texture || e.Material != t || e.Revision != t->Revision())
      e = {t, t->Revision(), std::make_unique<TGpuTexture>(gl_, t->Texture())};
    return program_.SetTexture(e.Texture->Name());
  }
  program_.SetLit(LitOf(dynamic_cast<const TLightMaterialSource*>(material)));
}

void TSceneRenderer::SetCulling(bool cullBackFaces) {
  if (cullBackFaces)
    gl_.glEnable(GL_CULL_FACE);
  else
    gl_.glDisable(GL_CULL_FACE);
}

void TSceneRenderer::DrawSurface(const TItem& item, int64_t first, int64_t count) {
  const TControl3D& node = *item.Node;
  if (const auto* frusta = dynamic_cast<const TFrustumMesh*>(&node)) {
    DrawFrusta(item, *frusta, first, count);
  } else if (const auto* mesh = dynamic_cast<const TMesh*>(&node)) {
    TGpuMesh& gpu = Gpu(node, mesh->Data());
    SetCulling(!mesh->TwoSide());
    ApplyMaterial(mesh->MaterialSource());
    program_.SetModel(item.Model);
    gpu.Draw(GL_TRIANGLES, first, count);
  } else if (const auto* cube = dynamic_cast<const TCube*>(&node)) {
    cube_.Sync(shapes_.UnitCube());
    SetCulling(!cube->TwoSide());
    ApplyMaterial(cube->MaterialSource());
    QMatrix4x4 model = item.Model;
    model.scale(cube->Width(), cube->Height(), cube->Depth());
    program_.SetModel(model);
    cube_.Draw(GL_TRIANGLES);
  } else if (const auto* shape = dynamic_cast<const TExtrudedShape3D*>(&node)) {
    // Walls of open figures have no inside, so extruded shapes are always drawn two-sided.
    const TShapeGeometry g = shapes_.Geometry(node);
    TGpuMesh& gpu = Gpu(node, *g.Data);
    SetCulling(false);
    ApplyMaterial(shape->MaterialSource());
    program_.SetModel(item.Model);
    gpu.Draw(GL_TRIANGLES);
  }
}

void TSceneRenderer::DrawGrid(const TItem& item) {
  const auto& grid = dynamic_cast<const TGrid3D&>(*item.Node);
  const TShapeGeometry g = shapes_.Geometry(grid);
  TGpuMesh& gpu = Gpu(grid, *g.Data);
  program_.SetColor(ColorVector(MajorLineColor(grid.LineColor)));
  program_.SetModel(item.Model, kGridDepthBias);
  gpu.Draw(GL_LINES, 0, g.MajorLineIndices);
  program_.SetColor(ColorVector(grid.LineColor));
  gpu.Draw(GL_LINES, g.MajorLineIndices);
}

void TSceneRenderer::Sweep() {
  std::erase_if(meshes_, [](const auto& kv) { return kv.second.Node.isNull(); });
  std::erase_if(textures_, [](const auto& kv) { return kv.second.Material.isNull(); });
  shapes_.Sweep();
}

int64_t TSceneRenderer::Triangles(const TControl3D& root, TFrameKind kind) {
  return TrianglesBelow(root, kind);
}

TPaints TSceneRenderer::Paints(const TControl3D& root) {
  TPaints paints;
  const auto add = [&paints](const auto& self, const TControl3D& node) -> void {
    if (!node.Visible()) return;
    if (const auto* shape = dynamic_cast<const TShape3D*>(&node);
        shape != nullptr && Surface(node, TFrameKind::Still))
      paints[&node] = PaintOf(shape->MaterialSource());
    for (const TControl3D* child : node.Children()) self(self, *child);
  };
  add(add, root);
  return paints;
}

void TSceneRenderer::Prepare(const TControl3D& root, const TCameraView& view) {
  Sweep();
  items_.clear();
  lights_.clear();
  Collect(root, QMatrix4x4());
  gl_.glEnable(GL_DEPTH_TEST);
  gl_.glDepthFunc(GL_LEQUAL);
  gl_.glFrontFace(GL_CW);  // mesh corners come as c, b, a: the outside winds clockwise
  gl_.glCullFace(GL_BACK);
  gl_.glEnable(GL_BLEND);
  // Keep the frame opaque where translucent lines are blended over it.
  gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  program_.SetFrame(view.Projection * view.View, view.Eye, lights_);
}

void TSceneRenderer::Clear(TAlphaColor background) {
  const QVector4D bg = ColorVector(background);
  gl_.glClearColor(bg.x(), bg.y(), bg.z(), 1);
  gl_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void TSceneRenderer::DrawSurfaces(TFrameKind kind) {
  // Surfaces step back by their depth slope, so lines lying on them (the grid on the plate)
  // win the depth test at every pixel, even at grazing angles.
  gl_.glEnable(GL_POLYGON_OFFSET_FILL);
  gl_.glPolygonOffset(1, 1);
  for (const TItem& item : items_)
    if (Surface(*item.Node, kind)) DrawSurface(item);
  gl_.glDisable(GL_POLYGON_OFFSET_FILL);
}

void TSceneRenderer::DrawGrids() {
  // Translucent grid lines over everything opaque, without hiding what follows.
  gl_.glDepthMask(GL_FALSE);
  for (const TItem& item : items_)
    if (IsGrid(*item.Node)) DrawGrid(item);
  gl_.glDepthMask(GL_TRUE);
}

void TSceneRenderer::Finish() {
  program_.Release();
  gl_.glDisable(GL_CULL_FACE);
  gl_.glDisable(GL_BLEND);
  gl_.glDisable(GL_DEPTH_TEST);
  gl_.glDisable(GL_POLYGON_OFFSET_FILL);
  gl_.glBindTexture(GL_TEXTURE_2D, 0);
}

void TSceneRenderer::Render(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                            TFrameKind kind) {
  Prepare(root, view);
  Clear(background);
  DrawSurfaces(kind);
  DrawGrids();
  Finish();
}

template <class Which>
bool TSceneRenderer::DrawRun(TPartCursor& cursor, int64_t triangles, Which which) {
  // Surfaces step back by their depth slope, as in a whole frame.
  gl_.glEnable(GL_POLYGON_OFFSET_FILL);
  gl_.glPolygonOffset(1, 1);
  int64_t left = std::max<int64_t>(1, triangles);
  for (; cursor.Item < items_.size() && left > 0; ++cursor.Item, cursor.Index = 0) {
    const TItem& item = items_[cursor.Item];
    if (!Surface(*item.Node, TFrameKind::Still) || !which(*item.Node)) continue;
    const TRuns runs = RunsOf(*item.Node);
    const int64_t count =
        std::min(runs.Units - cursor.Index, std::max<int64_t>(1, left / runs.Each));
    if (runs.Indices > 0) {
      DrawSurface(item, cursor.Index * runs.Indices, count * runs.Indices);
    } else {
      DrawSurface(item, cursor.Index, count);
    }
    if (Uploading(*item.Node)) break;  // the rest of its upload, and its drawing, next turn
    left -= count * runs.Each;
    if (cursor.Index + count < runs.Units) {
      cursor.Index += count;
      break;
    }
  }
  gl_.glDisable(GL_POLYGON_OFFSET_FILL);
  return cursor.Item >= items_.size();
}

bool TSceneRenderer::RenderPart(const TControl3D& root, const TCameraView& view,
                                TAlphaColor background, TPartCursor& cursor, int64_t triangles,
                                int64_t uploadBytes) {
  Prepare(root, view);
  uploadBudget_ = &uploadBytes;
  if (!cursor.Started) Clear(background);
  cursor.Started = true;
  const bool complete = DrawRun(cursor, triangles, [](const TControl3D&) { return true; });
  uploadBudget_ = nullptr;
  if (complete) DrawGrids();
  Finish();
  // Each part is done before the event loop turns, not piled onto the frame that shows it.
  gl_.glFlush();
  return complete;
}

bool TSceneRenderer::RenderRepaint(const TControl3D& root, const TCameraView& view,
                                   const TNodeSet& nodes, TPartCursor& cursor, int64_t triangles) {
  Prepare(root, view);
  // The kept depth is the nearest of every surface's, and the same shader and matrices give
  // the surfaces' fragments the same depths again: those not behind it are the ones that show.
  // Not an equal test: Mesa's software renderer keeps some depths a rounding step behind the
  // same fragments drawn again; lower-or-equal passes them, and what lies behind by more stays
  // hidden. The stencil marks the samples painted, for the grids over them.
  gl_.glDepthMask(GL_FALSE);
  gl_.glEnable(GL_STENCIL_TEST);
  gl_.glStencilMask(0xFF);
  gl_.glStencilFunc(GL_ALWAYS, 1, 0xFF);
  gl_.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  const bool complete = DrawRun(cursor, triangles,
                                [&nodes](const TControl3D& node) { return nodes.contains(&node); });
  gl_.glDepthMask(GL_TRUE);
  if (complete) {
    gl_.glStencilFunc(GL_EQUAL, 1, 0xFF);
    gl_.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    DrawGrids();
  }
  gl_.glDisable(GL_STENCIL_TEST);
  Finish();
  gl_.glFlush();
  return complete;
}

bool TSceneRenderer::Uploading(const TControl3D& node) const {
  const auto found = meshes_.find(&node);
  return found != meshes_.end() && found->second.Mesh && found->second.Mesh->Uploading();
}

void TSceneRenderer::RenderOverlays(const TControl3D& root, const TCameraView& view) {
  Prepare(root, view);
  for (const TItem& item : items_)
    if (IsOverlay(*item.Node) && !OnTop(*item.Node)) DrawSurface(item);
  gl_.glDisable(GL_DEPTH_TEST);
  for (const TItem& item : items_)
    if (OnTop(*item.Node)) DrawSurface(item);
  Finish();
}
