// Model files through the real window: a 3MF of several objects, several files from one
// dialog, a file dropped on the window, and the plate saved and opened again.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "ModelFiles.h"
#include "ModelTransform.h"
#include "ThreeD.h"
#include "ThreeMfFiles.h"
#include "WindowSuite.h"
#include "controls/Shapes.h"
#include "controls/StdCtrls.h"
#include "scene/Nodes3D.h"
#include "viewport/Viewport3D.h"

namespace {

// Drives the window's add, drop and save commands with model files written for each test, then
// checks the object store, the list rows and the messages the window gave. A test writes its file
// to a path, hands that path over through a replaced file dialog or a drop event, and reads the
// result from the form. The store holds one entry more than the list, so list row r is object r +
// 1, and the index sums in the tests rest on that. Dialog hooks and process limits outlive a test
// body, so each test puts them back before its first assertion on the outcome.
class ModelFilesWindowTest : public WindowSuite<ModelFilesWindowTest> {
 protected:
  // Uses EXPECT rather than ASSERT because ASSERT returns without a value, which a function
  // returning a string cannot do.
  static std::string Package(const QString& name, const std::string& xml) {
    const std::string path = PathOf(name);
    EXPECT_TRUE(threemf::Write(path, xml));
    return path;
  }
  // The temporary stream is destroyed at the end of its statement, so the file is flushed and
  // closed before the path is handed out. Binary mode keeps the bytes as given.
  static std::string Text(const QString& name, const std::string& text) {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < form_->ListBox1->count(); ++i) rows << form_->ListBox1->item(i)->text();
    return rows;
  }
  // Takes a store index, not a list row, and does no range check: the caller must have checked the
  // store's length first.
  const tThreeDobj& Object(int k) const { return form_->ThreeDobjList.ThreeDobjVet[k]; }
  // Compares floats exactly, so pass positions a float holds exactly, such as -2.5. The ASSERT
  // inside leaves only this helper; the calling test goes on.
  void ExpectPlacedAt(int k, float x, float y, float z) {
    const tThreeDobj& obj = Object(k);
    EXPECT_EQ(obj.px, x) << k;
    EXPECT_EQ(obj.py, y) << k;
    EXPECT_EQ(obj.pz, z) << k;
    // What the window draws: the first corner of the store moved by the position.
    ASSERT_GT(obj.meshNum, 0) << k;
    const TPoint3D& a = obj.stltype.tri[0].a;
    // The vertex buffer must still hold the unmoved corner, with the position only in the
    // placement matrix. A corner at 0 0 0 placed at -20 5 0 stays 0 0 0 in the buffer and maps to
    // -20 5 0.
    EXPECT_EQ(std::as_const(*obj.meshes[0]).Data().VertexBuffer.Vertices(0), a) << k;
    EXPECT_EQ(obj.meshes[0]->Placement().map(QVector3D(a.X, a.Y, a.Z)),
              QVector3D(a.X + x, a.Y + y, a.Z + z))
        << k;
  }
};

// Two tetrahedra of four facets each. In a transform the first nine numbers are the 3 x 3 part,
// here the identity, and the last three are the shift, so the first part goes to -20 5 0.
const std::string kBoxes = threemf::Model(
    threemf::Mesh(1, "left part", "0 0 0;10 0 0;0 10 0;0 0 10", "0 2 1;0 1 3;0 3 2;1 2 3") +
        threemf::Mesh(2, "right part", "0 0 0;5 0 0;0 5 0;0 0 5", "0 2 1;0 1 3;0 3 2;1 2 3"),
    R"(<item objectid="1" transform="1 0 0 0 1 0 0 0 1 -20 5 0"/>)"
    R"(<item objectid="2" transform="1 0 0 0 1 0 0 0 1 15 -2.5 1"/>)");

TEST_F(ModelFilesWindowTest, AThreeMfOfTwoObjectsGivesTwoRowsPlacedByTheFile) {
  TForm1& f = Form();
  const int32_t before = f.ThreeDobjList.length;
  ClickAdd(Package("two.3mf", kBoxes));
  EXPECT_EQ(lastFilter_, "3D models|*.stl;*.3mf;*.obj");
  ASSERT_EQ(f.ThreeDobjList.length, before + 2);
  // With the extra store entry, before - 1 rows were listed already, so mid() leaves just the new
  // ones. If before is 1, it starts at row 0.
  EXPECT_EQ(Rows().mid(before - 1), (QStringList{"left part", "right part"}));
  // The store now has before + 2 entries, one of which is not counted as an object.
  EXPECT_EQ(f.Label12->Text(), QStringLiteral("There are %1 objects").arg(before + 1));
  ExpectPlacedAt(before, -20, 5, 0);
  ExpectPlacedAt(before + 1, 15, -2.5f, 1);
  EXPECT_EQ(Object(before).stltype.size, 4);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// One dialog, several files: each loads in turn; one that fails says why, lists nothing, and
// the next still loads.
TEST_F(ModelFilesWindowTest, SeveralFilesLoadInTurnAndABadOneIsReportedAlone) {
  TForm1& f = Form();
  // The two bad files stand between two good ones, so last.obj is listed only if loading goes on
  // after both failures. The first names vertex 7 of 3; the second is XML cut off after its
  // opening tags.
  const std::vector<std::string> files = {
      Fixture("first.stl", stlfiles::Binary(stlfiles::Strip(4))),
      Text("broken.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n"),
      Package("broken.3mf", "<model><resources>"),
      Text("last.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"),
  };
  // The hook answers in place of the dialog and holds files by reference, so it must be taken out
  // again before files goes out of scope.
  const TOpenFilesDialogHook previous =
      SetOpenFilesDialogHook([&](const QString&) { return std::optional(files); });
  const int rowsBefore = f.ListBox1->count();
  QTest::mouseClick(f.SpeedButton4, Qt::LeftButton);
  SetOpenFilesDialogHook(previous);

  EXPECT_EQ(Rows().mid(rowsBefore), (QStringList{"first.stl", "last.obj"}));
  EXPECT_EQ(f.ThreeDobjList.length, f.ListBox1->count() + 1);
  EXPECT_EQ(f.ThreeDobjList.ThreeDobjVet.back().stltype.size, 2) << "the quad is two facets";
  ASSERT_EQ(messages_.size(), 2);
  EXPECT_EQ(messages_[0].toStdString(),
            "\"broken.obj\" has a face with a vertex beyond its 3 vertices");
  EXPECT_TRUE(messages_[1].startsWith("\"broken.3mf\" is not a readable 3MF file: "))
      << messages_[1].toStdString();
  EXPECT_TRUE(f.SpeedButton4->isEnabled());
}

// A chain of components far deeper than any assembly is refused with the file's name; the
// window carries on.
TEST_F(ModelFilesWindowTest, ADeepChainOfComponentsIsRefusedByName) {
  TForm1& f = Form();
  const int rowsBefore = f.ListBox1->count();
  ClickAdd(Package("deep.3mf", threemf::Model(threemf::DeepChain(200000),
                                              threemf::DeepChainItem(200000))));
  EXPECT_EQ(f.ListBox1->count(), rowsBefore);
  // Comparing the whole list also proves that the refusal is reported once and nothing else is
  // said.
  EXPECT_EQ(messages_, QStringList{QStringLiteral(
                           "\"deep.3mf\" nests components 200000 levels deep; at most 999 are read")});
  EXPECT_TRUE(f.SpeedButton4->isEnabled());
}

TEST_F(ModelFilesWindowTest, AFileDroppedOnTheWindowIsAdded) {
  TForm1& f = Form();
  const std::string dropped = Fixture("dropped.stl", stlfiles::Binary(stlfiles::Strip(3)));
  EXPECT_TRUE(f.acceptDrops());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
  // geometry() is in the coordinates of the viewport's parent. The events go straight to the form,
  // so its own handlers are tested.
  const QPoint at = f.Viewport3D1->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enter);
  // sendEvent would deliver the drop even after a refused enter, so acceptance needs its own
  // check.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop);
  // Polls for up to five seconds, since the load may end after the drop event returns. value()
  // gives an empty string for index -1, so an empty list is no error here.
  QTRY_COMPARE_WITH_TIMEOUT(Rows().value(f.ListBox1->count() - 1), QStringLiteral("dropped.stl"),
                            5000);
  EXPECT_EQ(QString::fromStdU16String(f.ThreeDobjList.ThreeDobjVet.back().name), "dropped.stl");
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// The plate saved and opened again: the same models, rows and placements (turn and scale
// included), the same facets.
TEST_F(ModelFilesWindowTest, ThePlateSavedAndOpenedAgainIsTheSame) {
  TForm1& f = Form();
  ClickAdd(Fixture("box.stl", stlfiles::Binary(stlfiles::Box(-5, -5, 0, 5, 5, 8))));
  tModelTransform placed;
  // Unequal turns and scales on different axes make a swapped axis or a wrong order of rotation
  // show up.
  placed.rx = 30, placed.rz = -45, placed.sx = 1.5f, placed.sz = 0.75f;
  placed.px = 12.5f, placed.py = -3.25f, placed.pz = 4;
  SetObjTransform(f.ThreeDobjList.ThreeDobjVet.back(), placed);
  const int32_t models = f.ThreeDobjList.length - 1;
  const QStringList rows = Rows();
  // Given without an extension: the file is opened below as plate.3mf, so the save has to add the
  // ending itself.
  const std::string saved = PathOf("plate");
  std::string proposed;
  const TSaveDialogHook previous = SetSaveDialogHook([&](const std::string& p, const QString&) {
    proposed = p;
    return std::optional(saved);
  });
  f.findChild<QAction*>(QStringLiteral("SavePlateAction"))->trigger();
  SetSaveDialogHook(previous);
  EXPECT_EQ(QFileInfo(QString::fromStdString(proposed)).fileName(), "plate.3mf");
  ASSERT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();

  ClickAdd(saved + ".3mf");
  // Opening adds to the plate instead of replacing it: with one model the store goes from 2
  // entries to 3, and the copy of object k is object k + models.
  ASSERT_EQ(f.ThreeDobjList.length, 1 + 2 * models);
  EXPECT_EQ(Rows().mid(models), rows);
  for (int32_t k = 1; k <= models; ++k) {
    const tThreeDobj& was = Object(k);
    const tThreeDobj& back = Object(k + models);
    ASSERT_EQ(back.stltype.size, was.stltype.size) << k;
    // The file keeps six decimals of each matrix entry.
    const tModelTransform a = TransformOf(was), b = TransformOf(back);
    const float got[] = {b.rx, b.ry, b.rz, b.sx, b.sy, b.sz, b.px, b.py, b.pz};
    const float want[] = {a.rx, a.ry, a.rz, a.sx, a.sy, a.sz, a.px, a.py, a.pz};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << k << " field " << i;
    // Facet corners are compared exactly, unlike the placement: the file must carry the
    // untransformed vertices, with turn and scale only in the matrix.
    for (int32_t t = 0; t < was.stltype.size; ++t)
      ASSERT_EQ(back.stltype.tri[t].b, was.stltype.tri[t].b) << k << " facet " << t;
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// An OBJ is parsed on a worker: the window's event loop turns before its first progress step,
// where reading it in the window's thread would hold the loop until the whole file is parsed.
TEST_F(ModelFilesWindowTest, TheWindowTurnsWhileAnObjIsParsed) {
  TForm1& f = Form();
  const std::string obj = Text("square.obj", "v 0 0 0\nv 9 0 0\nv 9 9 0\nv 0 9 0\nf 1 2 3 4\n");
  // A text the loader would not write, so the label differs from it as soon as the first progress
  // step is shown.
  const QString before = QStringLiteral("no progress yet");
  f.progressLabel->SetText(before);
  int turnsBeforeProgress = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // LoadInProgress() keeps out turns of the loop before the load starts, which would let the
    // test pass without a worker.
    if (LoadInProgress() && f.progressLabel->Text() == before) ++turnsBeforeProgress;
  });
  // An interval of 0 fires each time the event loop has dealt with its pending events, so a tick
  // stands for a turn of the loop.
  tick.start(0);
  const int32_t count = f.ThreeDobjList.length;
  ClickAdd(obj);
  tick.stop();
  ASSERT_EQ(f.ThreeDobjList.length, count + 1);
  EXPECT_EQ(f.ThreeDobjList.ThreeDobjVet.back().stltype.size, 2);
  EXPECT_GT(turnsBeforeProgress, 0);
  EXPECT_EQ(f.progressLabel->Text(), QStringLiteral("2 / 2"));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// A save that fails part way (here a file-size limit, as a full disk would) says why and
// leaves the plate saved before as it was, with no temporary file beside it.
TEST_F(ModelFilesWindowTest, ASaveThatFailsLeavesTheOldPlateFile) {
  TForm1& f = Form();
  // Written before the limit is set, which would otherwise cut this fixture short too. The model
  // has to be big enough for its package to pass 4096 bytes.
  ClickAdd(Fixture("big.stl", stlfiles::Binary(stlfiles::Strip(20000))));
  const std::string saved = PathOf("kept.3mf");
  std::ofstream(saved, std::ios::binary) << "the plate saved before";
  const TSaveDialogHook previous =
      SetSaveDialogHook([&](const std::string&, const QString&) { return std::optional(saved); });
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error the save can report.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = was;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Drops what adding the model may have said, so that the count of one below is about the save
  // alone.
  messages_.clear();
  f.findChild<QAction*>(QStringLiteral("SavePlateAction"))->trigger();
  ::setrlimit(RLIMIT_FSIZE, &was);
  // Limit and signal apply to the whole process, so both are restored before any ASSERT can leave
  // the test.
  std::signal(SIGXFSZ, oldSignal);
  SetSaveDialogHook(previous);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Cannot write")))
      << messages_[0].toStdString();
  EXPECT_TRUE(messages_[0].contains(QStringLiteral("kept.3mf"))) << messages_[0].toStdString();
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the plate saved before");
  // The pattern also matches names with something added after kept.3mf, so a leftover temporary
  // file of that form would appear in the list.
  const QStringList beside = QFileInfo(QString::fromStdString(saved)).dir().entryList(
      {QStringLiteral("kept.3mf*")}, QDir::Files | QDir::Hidden);
  EXPECT_EQ(beside, QStringList{QStringLiteral("kept.3mf")});
  messages_.clear();
}

}  // namespace
