// The supports' structures as the window draws them: their frusta as instances of one shape and
// their pads as a mesh. What goes to the GPU is a record a frustum; the still frame is the one
// their whole mesh gives; a move costs a matrix.
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "BackgroundJob.h"
#include "GenShapes.h"
#include "ModelSupports.h"
#include "SupportsPlateSuite.h"
#include "scene/FrustumMesh.h"
#include "scene/RayCast.h"
#include "viewport/Viewport3D.h"

namespace {

struct tFrameDifference {
  int64_t pixels = 0;  // pixels that differ at all
  int channel = 0;     // the largest difference of one channel
};

tFrameDifference Difference(const QImage& a, const QImage& b) {
  tFrameDifference d;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
      d.pixels += most > 0;
      d.channel = std::max(d.channel, most);
    }
  return d;
}

bool Amber(const QColor& c) {
  return c.red() > 90 && c.red() - c.blue() > 60 && c.green() > c.blue() + 20 &&
         c.red() > c.green();
}

class SupportsDrawingTest : public SupportsPlateSuite<SupportsDrawingTest> {
 protected:
  // The T, levelled at the plate's centre, on generated supports.
  void AddSupportedT() {
    const std::string path = PathOf(QStringLiteral("t.stl"));
    WriteFacetsStl(path, GenShape("t"));
    ClickAdd(path);
    ClickRow(0);
    QTest::mouseClick(Form().Button10, Qt::LeftButton);  // level
    QTest::mouseClick(Form().GenerateSupportsButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().SupportJob->Running(); }, 120000));
  }
  QImage StillFrame() {
    TViewport3D* v = Form().Viewport3D1;
    v->update();
    EXPECT_TRUE(QTest::qWaitFor([v] { return v->ShowsStillFrame(); }, 10000));
    return v->GrabFrame().convertToFormat(QImage::Format_RGB32);
  }
  int64_t Vertices() { return Form().Viewport3D1->UploadedVertices(); }
  int64_t Frusta() { return Form().Viewport3D1->UploadedFrusta(); }
  TFrustumMesh* Drawn() { return Form().findChild<TFrustumMesh*>(QStringLiteral("SupportMesh")); }
  TMesh* Pads() { return Form().findChild<TMesh*>(QStringLiteral("SupportPads")); }

  // The frame with the structures drawn from their whole mesh instead, as one plain mesh.
  QImage FrameOfTheirMesh() {
    TForm1& f = Form();
    TMesh* whole = nullptr;
    CreateMesh(whole, *f.Dummy2, &f, true);
    LoadSmallStructIntoMesh(*whole, *Obj(1).supports->mesh);
    whole->SetMaterialSource(f.material_supports);
    whole->SetPlacement(Drawn()->Placement());
    Drawn()->SetVisible(false);
    Pads()->SetVisible(false);
    const QImage frame = StillFrame();
    Drawn()->SetVisible(true);
    Pads()->SetVisible(true);
    f.Dummy2->RemoveObject(whole);
    delete whole;
    return frame;
  }
};

// Corners computed in single precision on the GPU against the builder's double precision
// rounded once: a corner may sit a float's last bit away, which moves an edge across a pixel's
// centre only where it passes within about 1/100000 of a pixel of it, and turns a normal by as
// little. At most a few such pixels, off by a shade, and none that changes colour.
constexpr int64_t kDifferentPixels = 8;
constexpr int kChannelShades = 2;

TEST_F(SupportsDrawingTest, StructuresGoUpAsInstancesAndDrawAsTheirWholeMeshWould) {
  const int64_t vertices = Vertices(), frusta = Frusta();
  AddSupportedT();
  StillFrame();
  const tModelSupports& record = *Obj(1).supports;
  ASSERT_NE(Drawn(), nullptr);
  ASSERT_NE(Pads(), nullptr);
  const auto parts = std::count_if(record.parts.begin(), record.parts.end(),
                                   [](const tSupportPart& p) { return p.firstFacet >= 0; });
  ASSERT_GT(parts, 10);
  EXPECT_EQ(int64_t(Drawn()->Frusta().size()), parts);
  // The GPU got a record a frustum and the pads' corners, and of the model nothing again.
  const int64_t padVertices = Pads()->Data().VertexBuffer.Length();
  EXPECT_EQ(Frusta() - frusta, parts);
  EXPECT_EQ(padVertices + parts * kFrustumFacets * 3, int64_t{record.mesh->size} * 3);
  EXPECT_EQ(Vertices() - vertices - Obj(1).meshes[0]->Data().VertexBuffer.Length(), padVertices);
  // Presses still meet every facet, pads and all.
  EXPECT_EQ(Drawn()->Data().IndexBuffer.Length(), int64_t{record.mesh->size} * 3);

  // The still frame, from above and from below the plate (a drag up and back), is the whole
  // mesh's.
  for (const int drag : {0, 270, -270}) {
    SCOPED_TRACE(drag);
    if (drag != 0) DragUp(drag);
    const tFrameDifference d = Difference(StillFrame(), FrameOfTheirMesh());
    EXPECT_LE(d.pixels, kDifferentPixels);
    EXPECT_LE(d.channel, kChannelShades);
  }
}

// A move across the plate: no frustum and no vertex goes up again, and the frame shows the
// structures where their mesh, moved the same way, shows them.
TEST_F(SupportsDrawingTest, AMoveSendsNeitherFrustaNorVerticesAgain) {
  TForm1& f = Form();
  AddSupportedT();
  StillFrame();
  const int64_t vertices = Vertices(), frusta = Frusta();
  TFrustumMesh* drawn = Drawn();
  Type(f.editPX, QStringLiteral("-9.5"));
  Type(f.editPY, QStringLiteral("6"));
  QTest::mouseClick(f.Button11, Qt::LeftButton);  // apply
  const QImage moved = StillFrame();
  EXPECT_EQ(Vertices(), vertices);
  EXPECT_EQ(Frusta(), frusta);
  EXPECT_EQ(Drawn(), drawn);
  const tFrameDifference d = Difference(moved, FrameOfTheirMesh());
  EXPECT_LE(d.pixels, kDifferentPixels);
  EXPECT_LE(d.channel, kChannelShades);
}

// Presses meet the structures as drawn: a press on a column's middle goes to the structures.
TEST_F(SupportsDrawingTest, APressOnAColumnReachesTheStructures) {
  TForm1& f = Form();
  AddSupportedT();
  const QImage frame = StillFrame();
  TFrustumMesh* drawn = Drawn();
  const QMatrix4x4 toScene = AbsoluteMatrix(*drawn);
  // The window's own handler, noted on its way.
  ASSERT_TRUE(drawn->OnMouseDown);
  QObject* pressed = nullptr;
  drawn->OnMouseDown = [&pressed, handler = drawn->OnMouseDown](QObject* sender, auto&&... rest) {
    pressed = sender;
    handler(sender, rest...);
  };
  bool tried = false;
  for (const tSupportPart& p : Obj(1).supports->parts) {
    if (p.kind != TSupportPartKind::column || p.firstFacet < 0) continue;
    const QVector3D middle((p.a.x + p.b.x) / 2, (p.a.y + p.b.y) / 2, (p.a.z + p.b.z) / 2);
    const QPoint at = PixelOf(toScene.map(middle));
    if (!frame.rect().contains(at) || !Amber(frame.pixelColor(at))) continue;
    tried = true;
    QTest::mousePress(f.Viewport3D1, Qt::LeftButton, {}, at);
    QTest::mouseRelease(f.Viewport3D1, Qt::LeftButton, {}, at);
    break;
  }
  ASSERT_TRUE(tried) << "no column in sight";
  EXPECT_EQ(pressed, drawn);
}

}  // namespace
