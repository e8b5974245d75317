// The slicing window and the tool panel's test-bench buttons, driven through the real windows:
// the cut of the selected model or of the plate into the main window's outline, the height
// box's errors, the two test drawings, opening and closing the window, a cut during a load, and
// where the outline is drawn.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Main_1F.h"
#include "SlicingForm.h"
#include "StlFiles.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "controls/Path2D.h"
#include "scene/Nodes3D.h"
#include "viewport/Viewport3D.h"

// Readable texts in failure messages; internal, so no other test file can clash with it.
static void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

using stlfiles::Box;

using Kind = TPathPointKind;

const char* const kLoading = "A model is still loading; try again when it has finished.";

class Messages {
 public:
  Messages() : previous_(SetMessageHook([this](const QString& t) { texts_ << t; })) {}
  ~Messages() { SetMessageHook(std::move(previous_)); }
  QStringList Take() { return std::exchange(texts_, {}); }

 private:
  QStringList texts_;
  TMessageHook previous_;
};

// Answers every open dialog with the file the test names.
class Dialog {
 public:
  explicit Dialog(const std::optional<std::string>& answer)
      : previous_(SetOpenDialogHook([&answer](const QString&) { return answer; })) {}
  ~Dialog() { SetOpenDialogHook(std::move(previous_)); }

 private:
  TOpenDialogHook previous_;
};

struct TBounds {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

TBounds BoundsOf(const TPathData& path) {
  TBounds b;
  for (const TPathPoint& p : path.Points()) {
    if (p.Kind == Kind::Close) continue;
    b = {std::min(b.x0, p.Point.X), std::min(b.y0, p.Point.Y), std::max(b.x1, p.Point.X),
         std::max(b.y1, p.Point.Y)};
  }
  return b;
}

// Each segment of a cut is a move and a line; one close element ends the path.
void ExpectSegments(const TPathData& path, size_t segments) {
  const auto& pts = path.Points();
  ASSERT_EQ(pts.size(), 2 * segments + 1);
  for (size_t i = 0; i < segments; ++i) {
    EXPECT_EQ(pts[2 * i].Kind, Kind::MoveTo) << "segment " << i;
    EXPECT_EQ(pts[2 * i + 1].Kind, Kind::LineTo) << "segment " << i;
  }
  EXPECT_EQ(pts.back().Kind, Kind::Close);
}

// n facets side by side, each crossing every height between 0 and 10.
std::vector<stlfiles::Facet> Ramp(int n) {
  std::vector<stlfiles::Facet> facets;
  for (int i = 0; i < n; ++i) {
    const auto x = static_cast<float>(i);
    facets.push_back(stlfiles::Tri(x, 0, 0, x + 1, 0, 10, x, 1, 10));
  }
  return facets;
}

// Pixels that differ clearly between two frames, and their bounding box.
struct TChange {
  int count = 0;
  QRect box;
};

TChange ChangedPixels(const QImage& a, const QImage& b) {
  TChange c;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      if (d <= 24) continue;
      ++c.count;
      c.box |= QRect(x, y, 1, 1);
    }
  return c;
}

// The order in which Tab visits the given controls, starting from the first.
std::vector<QWidget*> TabOrder(const std::vector<QWidget*>& controls) {
  std::vector<QWidget*> order;
  QWidget* w = controls.front();
  do {
    if (std::find(controls.begin(), controls.end(), w) != controls.end()) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != controls.front() && order.size() < controls.size());
  return order;
}

std::vector<Kind> KindsOf(const TPathData& path) {
  std::vector<Kind> kinds;
  for (const TPathPoint& p : path.Points()) kinds.push_back(p.Kind);
  return kinds;
}

class SlicingFormTest : public testing::Test {
 protected:
  // Both windows as the program makes them: the main window shown, the slicing window hidden.
  void SetUp() override {
    main_ = std::make_unique<TForm1>();
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    slicing_ = std::make_unique<TForm2>();
  }
  void TearDown() override {
    slicing_.reset();
    main_.reset();
  }
  TForm1& F1() { return *main_; }
  TForm2& F2() { return *slicing_; }

  QString WriteModel(const char* name, const std::string& bytes) {
    const QString path = dir_.filePath(QLatin1String(name));
    stlfiles::Write(path.toStdString(), bytes);
    return path;
  }
  // The add button with the open dialog answering path; returns the new object's index.
  int32_t AddModel(const QString& path) {
    answer_ = path.toStdString();
    QTest::mouseClick(F1().SpeedButton4, Qt::LeftButton);
    return F1().ThreeDobjList.length - 1;
  }
  // The 20 mm box the cut tests use, added through the window.
  int32_t AddBox() {
    return AddModel(WriteModel("box.stl", stlfiles::Binary(Box(10, -30, 0, 30, -10, 20))));
  }
  // A load that fails leaves an object without facets behind it; the add command takes such an
  // object out of the list again, so it is made here through the model's own add.
  int32_t AddFailedObject(const QString& path) {
    TForm1& f = F1();
    EXPECT_THROW(AddObjToScene(path.toStdString(), f.ThreeDobjList, *f.Dummy2, *f.progressLabel,
                               *f.Arc1, &f, f.Material_oggetto, true),
                 EReadError);
    return f.ThreeDobjList.length - 1;
  }
  // A click on the row of the object list.
  void SelectRow(int row) {
    QListWidget& list = *F1().ListBox1;
    const QRect r = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
  }
  // Typed into the inspector's position edits, then Apply.
  void MoveSelected(const QString& x, const QString& y) {
    F1().editPX->setText(x);
    F1().editPY->setText(y);
    QTest::mouseClick(F1().Button11, Qt::LeftButton);
  }
  void OpenSlicingWindow() {
    QTest::mouseClick(F1().Button4, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&F2()));
  }
  void Cut(const QString& height) {
    F2().Edit1->clear();
    QTest::keyClicks(F2().Edit1, height);
    QTest::mouseClick(F2().Button3, Qt::LeftButton);
  }

  QTemporaryDir dir_;
  Messages messages_;
  std::optional<std::string> answer_;
  Dialog dialog_{answer_};
  std::unique_ptr<TForm1> main_;
  std::unique_ptr<TForm2> slicing_;
};

TEST_F(SlicingFormTest, LaysOutTheWindowAndStartsHidden) {
  TForm2& f = F2();
  EXPECT_EQ(Form2, &f);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.Caption(), "Form2");
  // The bench's own 886 x 642, and the layer preview's column to the right of it.
  EXPECT_EQ(f.size(), QSize(886 + 420, 642));
  struct Row {
    QWidget* control;
    QRect bounds;
    QString text;
  };
  const Row rows[] = {{f.Path1, {48, 64, 561, 457}, ""},
                      {f.Edit1, {632, 128, 121, 22}, ""},
                      {f.Button3, {632, 96, 80, 22}, "Button3"},
                      {f.Memo1, {616, 168, 265, 345}, ""},
                      {f.Button1, {744, 16, 80, 22}, "Button1"}};
  const QObjectList& children = f.children();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(children.value(int(i)), r.control) << "creation order, control " << i;
    EXPECT_EQ(r.control->geometry(), r.bounds) << r.control->objectName().toStdString();
    if (auto* b = qobject_cast<QPushButton*>(r.control)) {
      EXPECT_EQ(b->text(), r.text);
    }
  }
  EXPECT_TRUE(f.Path1->Data().IsEmpty());
  EXPECT_TRUE(f.Edit1->text().isEmpty());
  const std::vector<QWidget*> tabs = {f.Edit1, f.Button3, f.Memo1, f.Button1};
  EXPECT_EQ(TabOrder(tabs), tabs);
  EXPECT_EQ(f.Path1->focusPolicy(), Qt::NoFocus);
}

TEST_F(SlicingFormTest, CutsTheSelectedModelAtTheTypedHeight) {
  const int32_t box = AddBox();
  SelectRow(0);
  ASSERT_EQ(F1().Current_Sel_ThreeDobj, box);
  OpenSlicingWindow();
  Cut("12.5");
  EXPECT_EQ(messages_.Take(), QStringList({"init ok", "8", "ready to export"}));
  const TPathData& outline = F1().Path3D1->Path();
  ExpectSegments(outline, 8);
  const TBounds b = BoundsOf(outline);
  EXPECT_EQ(b.x0, 10.f);
  EXPECT_EQ(b.x1, 30.f);
  EXPECT_EQ(b.y0, -30.f);
  EXPECT_EQ(b.y1, -10.f);

  // Above the box: nothing but the closing element.
  Cut("20");
  EXPECT_EQ(messages_.Take(), QStringList({"init ok", "0", "ready to export"}));
  EXPECT_EQ(KindsOf(outline), std::vector<Kind>{Kind::Close});
}

// The plate is a 100 x 100 box 3 thick lying in the file's X-Z plane: at Z 0 its top, bottom and
// two X sides are crossed.
TEST_F(SlicingFormTest, CutsThePlateWhenNothingIsSelected) {
  AddBox();
  OpenSlicingWindow();
  Cut("0");
  EXPECT_EQ(messages_.Take(), QStringList({"init ok", "8", "ready to export"}));
  const TBounds b = BoundsOf(F1().Path3D1->Path());
  EXPECT_EQ(b.x0, -51.f);
  EXPECT_EQ(b.x1, 49.f);
  EXPECT_EQ(b.y0, -1.f);
  EXPECT_EQ(b.y1, 2.f);
}

TEST_F(SlicingFormTest, RefusesAHeightThatIsNotANumberAndKeepsTheOutline) {
  const int32_t box = AddBox();
  SelectRow(0);
  ASSERT_EQ(F1().Current_Sel_ThreeDobj, box);
  OpenSlicingWindow();
  Cut("5");
  messages_.Take();
  const TPathData& outline = F1().Path3D1->Path();
  const std::vector<TPathPoint> before = outline.Points();
  const uint64_t revision = outline.Revision();
  for (const char* text : {"", "abc", "12,5", "5 mm"}) {
    Cut(QLatin1String(text));
    EXPECT_EQ(messages_.Take(),
              QStringList(QStringLiteral("'%1' is not a valid floating point value").arg(text)))
        << "height '" << text << "'";
    EXPECT_EQ(outline.Revision(), revision) << "height '" << text << "'";
    EXPECT_EQ(outline.Points().size(), before.size()) << "height '" << text << "'";
  }
}

TEST_F(SlicingFormTest, CutsNothingOnAnObjectWithoutFacets) {
  const std::string whole = stlfiles::Binary(Box(0, 0, 0, 10, 10, 10));
  const QString broken = WriteModel("broken.stl", whole.substr(0, whole.size() - 30));
  F1().Current_Sel_ThreeDobj = AddFailedObject(broken);
  ASSERT_EQ(F1().ThreeDobjList.ThreeDobjVet.back().stltype.size, 0);
  OpenSlicingWindow();
  Cut("5");
  EXPECT_EQ(messages_.Take(), QStringList({"init ok", "0", "ready to export"}));
  EXPECT_EQ(KindsOf(F1().Path3D1->Path()), std::vector<Kind>{Kind::Close});
}

// A click on the cut button while the reader lets the loop run between blocks of facets.
TEST_F(SlicingFormTest, RefusesACutWhileAModelIsLoading) {
  const QString big = WriteModel("strip.stl", stlfiles::Binary(Ramp(25000)));
  OpenSlicingWindow();
  QTest::keyClicks(F2().Edit1, QStringLiteral("5"));
  bool clickedDuringLoad = false;
  QTimer::singleShot(0, [&] {
    clickedDuringLoad = LoadInProgress();
    QTest::mouseClick(F2().Button3, Qt::LeftButton);
  });
  const int32_t strip = AddModel(big);
  ASSERT_TRUE(clickedDuringLoad);
  EXPECT_EQ(messages_.Take(), QStringList(kLoading));
  EXPECT_TRUE(F1().Path3D1->Path().IsEmpty());

  SelectRow(0);
  ASSERT_EQ(F1().Current_Sel_ThreeDobj, strip);
  QTest::mouseClick(F2().Button3, Qt::LeftButton);
  EXPECT_EQ(messages_.Take(), QStringList({"init ok", "25000", "ready to export"}));
}

TEST_F(SlicingFormTest, TestLineAppendsOneFigurePerClickStretchedOverThePathControl) {
  OpenSlicingWindow();
  QTest::mouseClick(F2().Button1, Qt::LeftButton);
  QTest::mouseClick(F2().Button1, Qt::LeftButton);
  const std::vector<TPathPoint> line = {
      {Kind::MoveTo, {0, 0}}, {Kind::LineTo, {50, 50}}, {Kind::Close, {0, 0}}};
  const auto& pts = F2().Path1->Data().Points();
  ASSERT_EQ(pts.size(), 6u);
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(pts[i].Kind, line[i % 3].Kind) << "element " << i;
    EXPECT_EQ(pts[i].Point, line[i % 3].Point) << "element " << i;
  }
  // From corner to corner of the 561 x 457 control.
  const QImage image = F2().Path1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_LT(qGray(image.pixel(280, 228)), 128) << "middle of the diagonal";
  EXPECT_LT(qGray(image.pixel(3, 3)), 160) << "top-left end";
  EXPECT_LT(qGray(image.pixel(557, 453)), 160) << "bottom-right end";
  EXPECT_GT(qGray(image.pixel(100, 400)), 200) << "off the line";
}

TEST_F(SlicingFormTest, TestShapesReplaceBothPathsEachClick) {
  const int32_t box = AddBox();
  SelectRow(0);
  ASSERT_EQ(F1().Current_Sel_ThreeDobj, box);
  OpenSlicingWindow();
  Cut("5");
  F2().close();
  for (int click = 0; click < 2; ++click) {
    QTest::mouseClick(F1().Button2, Qt::LeftButton);
    EXPECT_FALSE(F2().isVisible()) << "the slicing window stays hidden";

    std::vector<Kind> ellipse = {Kind::MoveTo};
    for (int k = 0; k < 12; ++k) ellipse.push_back(Kind::CurveTo);
    ellipse.push_back(Kind::Close);
    std::vector<Kind> shapes = ellipse;
    shapes.insert(shapes.end(), {Kind::MoveTo, Kind::LineTo, Kind::Close});
    EXPECT_EQ(KindsOf(F2().Path1->Data()), shapes) << "click " << click;
    const TBounds b = BoundsOf(F2().Path1->Data());
    EXPECT_EQ((std::vector<float>{b.x0, b.y0, b.x1, b.y1}), (std::vector<float>{-10, -50, 50, 10}));

    std::vector<Kind> disc = ellipse;
    disc.push_back(Kind::Close);
    EXPECT_EQ(KindsOf(F1().Path3D1->Path()), disc) << "click " << click;
    const TBounds d = BoundsOf(F1().Path3D1->Path());
    EXPECT_EQ((std::vector<float>{d.x0, d.y0, d.x1, d.y1}), (std::vector<float>{-40, -40, 40, 40}));
    // The disc is centred on the plate, lying on it.
    EXPECT_EQ(F1().Path3D1->Position.Point(), (TPoint3D{0, -0.25f, 0}));
  }
  // The ellipse fills the lower left third of the control; the line runs to its top right.
  OpenSlicingWindow();
  const QImage image = F2().Path1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(image.pixel(47, 418), qRgb(0xE0, 0xE0, 0xE0)) << "inside the ellipse";
  EXPECT_GT(qGray(image.pixel(300, 150)), 230) << "nothing drawn between the two";
  EXPECT_LT(qGray(image.pixel(557, 3)), 160) << "end of the line";
  EXPECT_EQ(messages_.Take().size(), 3) << "only the cut's messages";
}

TEST_F(SlicingFormTest, ClosingOnlyHidesAndReopeningKeepsTheContent) {
  OpenSlicingWindow();
  EXPECT_TRUE(F2().isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window stays usable";
  QTest::keyClicks(F2().Edit1, QStringLiteral("7"));
  QTest::mouseClick(F2().Button1, Qt::LeftButton);
  QTest::mouseClick(F1().Button4, Qt::LeftButton);
  EXPECT_TRUE(F2().isVisible()) << "shown again while visible";

  EXPECT_TRUE(F2().close());
  EXPECT_FALSE(F2().isVisible());
  EXPECT_EQ(Form2, &F2());
  EXPECT_TRUE(F1().isVisible());

  OpenSlicingWindow();
  EXPECT_TRUE(F2().isVisible());
  EXPECT_EQ(F2().Edit1->text(), "7");
  EXPECT_EQ(F2().Path1->Data().Points().size(), 3u);
}

// A 20 mm cube moved off the plate's centre, cut half-way up: with the model hidden, the outline
// alone covers the cube's foot as the cube's own picture shows it. The outline is drawn over the
// kept picture of the plate, which is not drawn again for it.
TEST_F(SlicingFormTest, DrawsTheCutOutlineOnThePlateUnderTheModel) {
  TForm1& f = F1();
  const int32_t cube =
      AddModel(WriteModel("cube.stl", stlfiles::Binary(Box(-10, -10, 0, 10, 10, 20))));
  const tThreeDobj& obj = f.ThreeDobjList.ThreeDobjVet[cube];
  SelectRow(0);
  ASSERT_EQ(f.Current_Sel_ThreeDobj, cube);
  MoveSelected("25", "-20");
  ASSERT_EQ(obj.px, 25.f);
  ASSERT_EQ(obj.py, -20.f);
  OpenSlicingWindow();
  f.Viewport3D1->GrabFrame();
  const int64_t scenes = f.Viewport3D1->SceneFramesDrawn();
  Cut("10");
  EXPECT_EQ(messages_.Take(), QStringList({"init ok", "8", "ready to export"}));
  f.Viewport3D1->GrabFrame();
  EXPECT_EQ(f.Viewport3D1->SceneFramesDrawn(), scenes) << "the plate was drawn again";

  const auto frame = [&](bool model, bool outline) {
    for (TMesh* mesh : obj.meshes) mesh->SetVisible(model);
    f.Path3D1->SetVisible(outline);
    return f.Viewport3D1->GrabFrame().convertToFormat(QImage::Format_RGB32);
  };
  const QImage empty = frame(false, false);
  const TChange model = ChangedPixels(empty, frame(true, false));
  const TChange outline = ChangedPixels(empty, frame(false, true));
  frame(true, true);
  ASSERT_GT(model.count, 2000);
  ASSERT_GT(outline.count, 60);
  // The far left corner of the foot is the cube's leftmost point, its front edge its lowest.
  EXPECT_NEAR(outline.box.left(), model.box.left(), 2);
  EXPECT_NEAR(outline.box.bottom(), model.box.bottom(), 2);
  EXPECT_LE(outline.box.right(), model.box.right() + 2);
  EXPECT_GT(outline.box.right(), model.box.center().x());
  EXPECT_GT(outline.box.top(), model.box.center().y()) << "on the plate, not up the cube";
}

}  // namespace
