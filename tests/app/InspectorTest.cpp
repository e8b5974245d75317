// The object inspector, the resin palette and the hue strip through the real window: list
// clicks, typed coordinates, the panel's buttons, swatch clicks and pointer moves.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include "WindowSuite.h"
#include "controls/ColorBox.h"
#include "controls/Layer3D.h"
#include "controls/StdCtrls.h"
#include "scene/Materials.h"
#include "scene/Nodes3D.h"

namespace {

// 1234 facets spanning x -12.4 to 13, y 0 to 2, z -3 to 5.
std::vector<stlfiles::Facet> Wide() {
  // The same triangle is repeated, so its three corners alone set the box: 13 - (-12.4) = 25.4
  // wide in X, 2 in Y and 8 in Z. The count is above 999 so that the triangle label needs a group
  // separator.
  return std::vector<stlfiles::Facet>(1234, stlfiles::Tri(-12.4f, 0, -3, 13, 1, 0, 0, 2, 5));
}

// Thousands are grouped by the user's locale: "1,234" under C or en, "1.234" under de_DE.
QString Grouped(const QString& digits) {
  const QString sep = QLocale::system().groupSeparator();
  // One separator goes in before the last three digits, "1234" becoming "1" + sep + "234", which
  // is right for numbers of four to six digits.
  return digits.left(digits.size() - 3) + sep + digits.right(3);
}

class InspectorTest : public WindowSuite<InspectorTest> {
 protected:
  // Runs once, before the first test. The loading order fixes the indices used below: model 0 is
  // the plate, which the list box does not show, so list row r is model r + 1. Row 0 is wide.stl,
  // and rows 1 and 2 are two files of the same name from different folders.
  static void SetUpTestSuite() {
    WindowSuite::SetUpTestSuite();
    TForm1& f = *form_;
    for (const auto& [name, facets] :
         {std::pair{QStringLiteral("wide.stl"), Wide()},
          std::pair{QStringLiteral("a/twin.stl"), stlfiles::Strip(10)},
          std::pair{QStringLiteral("b/twin.stl"), stlfiles::Strip(20)}}) {
      // mouseClick delivers its events before it returns, so the path must be in answer_ before
      // the click.
      answer_ = Fixture(name, stlfiles::Binary(facets));
      QTest::mouseClick(f.SpeedButton4, Qt::LeftButton);
    }
    ASSERT_EQ(f.ListBox1->count(), 3);
  }

  // Takes a model index, not a list row: Obj(1) is the model of row 0.
  tThreeDobj& Obj(int i) { return Form().ThreeDobjList.ThreeDobjVet[i]; }
  TMaterialSource* MaterialOf(int i) { return Obj(i).meshes[0]->MaterialSource(); }
  // Items are drawn on the list's viewport and visualItemRect uses its coordinates, so the click
  // goes to the viewport rather than to the list itself.
  void ClickRow(int row) {
    QListWidget* list = Form().ListBox1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }
  // The old text is deleted explicitly because keyClicks sends nothing for an empty string.
  // Without the delete, Type(edit, "") would leave the old number in place.
  void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
};

// Rows 1 and 2 share one name, so a click on row 1 highlights models 2 and 3, while the selection
// ends on 3. The 20 triangles, from Strip(20), tell the second twin from the first, which has 10.
TEST_F(InspectorTest, SelectsByNameHighlightsEveryModelOfThatNameAndFillsThePanel) {
  TForm1& f = Form();
  ClickRow(1);  // the first twin's row
  EXPECT_EQ(f.progressLabel->Text(), "1");
  EXPECT_EQ(f.Current_Sel_ThreeDobj, 3) << "the later of two equal names is selected";
  EXPECT_EQ(MaterialOf(2), f.material_selected);
  EXPECT_EQ(MaterialOf(3), f.material_selected);
  EXPECT_EQ(MaterialOf(1), f.Material_oggetto);
  EXPECT_EQ(MaterialOf(0), f.material_piatto);
  EXPECT_EQ(f.Faces_Label->Text(), "20 triangles") << "the panel shows the selected twin";
  EXPECT_TRUE(f.Obj_info_layer->isVisible());

  ClickRow(0);
  EXPECT_EQ(f.progressLabel->Text(), "0");
  EXPECT_EQ(f.Current_Sel_ThreeDobj, 1);
  EXPECT_EQ(MaterialOf(1), f.material_selected);
  EXPECT_EQ(MaterialOf(2), f.Material_oggetto);
  EXPECT_EQ(MaterialOf(3), f.Material_oggetto);
  // The sizes keep four decimals while the ranges are rounded to whole numbers, so the lower X
  // bound of -12.4 reads -12 beside a size of 25.4000.
  const std::pair<QString, QString> texts[] = {
      {f.editPX->text(), "0.0000"},
      {f.editPZ->text(), "0.0000"},
      {f.LabelXsize->Text(), "Size (X) 25.4000mm"},
      {f.labelYsize->Text(), "Size (Y) 2.0000mm"},
      {f.LabelZsize->Text(), "Size (Z) 8.0000mm"},
      {f.Faces_Label->Text(), Grouped("1234") + " triangles"},
      {f.Label14->Text(), "x: (-12 to 13)"},
      {f.Label15->Text(), "y: (0 to 2)"},
      {f.Label16->Text(), "Z: (-3 to 5)"},
  };
  for (const auto& [got, want] : texts) EXPECT_EQ(got, want);
}

TEST_F(InspectorTest, ApplyLevelAndOkMoveTheSelectedModel) {
  TForm1& f = Form();
  ClickRow(0);
  Type(f.editPX, "5.5");
  Type(f.editPY, "-3");
  Type(f.editPZ, "2");
  Click(f.Button11);
  EXPECT_EQ((TPoint3D{Obj(1).px, Obj(1).py, Obj(1).pz}), (TPoint3D{5.5f, -3, 2}));
  // Follows one corner of the mesh: (-12.4, 0, -3) moved by (5.5, -3, 2) lands at (-6.9, -3, -1).
  // QVector3D compares exactly, so the expected X is summed in double and then narrowed to float.
  const QVector3D v0 = Obj(1).meshes[0]->Placement().map(QVector3D(-12.4f, 0, -3));
  EXPECT_EQ(v0, QVector3D(float(double(-12.4f) + 5.5), -3, -1)) << "the mesh follows";
  EXPECT_EQ(f.editPX->text(), "5.5") << "Apply keeps the typed text";
  EXPECT_EQ(f.LabelXsize->Text(), "Size (X) 25.4000mm");
  EXPECT_EQ(MaterialOf(1), f.material_selected);

  // Level puts the model back at X and Y 0 and sets Z to 3, which brings its lowest point from -3
  // up to 0.
  Click(f.Button10);
  EXPECT_EQ((TPoint3D{Obj(1).px, Obj(1).py, Obj(1).pz}), (TPoint3D{0, 0, 3}));
  EXPECT_EQ(f.editPZ->text(), "3.0000");
  EXPECT_EQ(f.editPX->text(), "5.5") << "Level refreshes only Z";

  // Level left the earlier X and Y texts in their fields, so all three are typed anew before Ok
  // reads them. The values are exact in binary, which lets the floats be compared for equality.
  Type(f.editPX, "1");
  Type(f.editPY, "2.25");
  Type(f.editPZ, "-0.5");
  Click(f.Button6);
  EXPECT_EQ((TPoint3D{Obj(1).px, Obj(1).py, Obj(1).pz}), (TPoint3D{1, 2.25f, -0.5f}));
  EXPECT_EQ(MaterialOf(1), f.Material_oggetto);
  EXPECT_EQ(f.Current_Sel_ThreeDobj, 0);
  EXPECT_FALSE(f.Obj_info_layer->isVisible());

  // Nothing selected: the buttons do nothing, and the panel stays hidden.
  Type(f.editPX, "9");
  for (QPushButton* b : {f.Button6, f.Button10, f.Button11}) Click(b);
  EXPECT_EQ(Obj(1).px, 1.f);
  EXPECT_FALSE(f.Obj_info_layer->isVisible());
  // Selecting the model again refills the fields from its stored position, so the typed 9 is gone.
  ClickRow(0);
  EXPECT_TRUE(f.Obj_info_layer->isVisible());
  EXPECT_EQ(f.editPX->text(), "1.0000");
  EXPECT_EQ(f.editPY->text(), "2.2500");
}

// Every coordinate is read before the model moves: one bad field moves nothing.
TEST_F(InspectorTest, ABadNumberIsReportedAndNothingMoves) {
  TForm1& f = Form();
  ClickRow(0);
  // The position is recorded rather than assumed, since the suite's tests work on the same models.
  const TPoint3D at{Obj(1).px, Obj(1).py, Obj(1).pz};
  const QMatrix4x4 placed = Obj(1).meshes[0]->Placement();
  for (const char* bad : {"abc", "1,5", "", " 2"}) {
    messages_.clear();
    // X gets a valid 7 while Z is bad. A handler that applied X before reading Z would be caught
    // by the position check.
    Type(f.editPX, "7");
    Type(f.editPZ, bad);
    Click(f.Button11);
    Click(f.Button6);
    // Apply and Ok each report once. The check is fatal because the next lines index both
    // messages.
    ASSERT_EQ(messages_.size(), 2) << bad;
    EXPECT_EQ(messages_[0], QStringLiteral("'%1' is not a valid floating point value").arg(bad));
    EXPECT_EQ(messages_[1], messages_[0]);
    EXPECT_EQ((TPoint3D{Obj(1).px, Obj(1).py, Obj(1).pz}), at) << bad;
    EXPECT_EQ(Obj(1).meshes[0]->Placement(), placed) << bad;
    EXPECT_EQ(f.Current_Sel_ThreeDobj, 1) << "Ok keeps the selection";
    EXPECT_EQ(MaterialOf(1), f.material_selected);
    EXPECT_TRUE(f.Obj_info_layer->isVisible());
  }
}

TEST_F(InspectorTest, AClickInTheListWithNoRowSelectedDoesNothing) {
  TForm1& f = Form();
  ClickRow(2);
  // Qt keeps the current row and the selection apart, so both are cleared. The form's own selected
  // model is untouched by this and is read afterwards.
  f.ListBox1->setCurrentRow(-1);
  f.ListBox1->clearSelection();
  f.progressLabel->SetText("before");
  const int32_t selected = f.Current_Sel_ThreeDobj;
  // A point near the bottom edge, under the three rows; the assertion after it makes sure that no
  // item lies there.
  const QPoint below(10, f.ListBox1->viewport()->height() - 4);
  ASSERT_EQ(f.ListBox1->itemAt(below), nullptr);
  QTest::mouseClick(f.ListBox1->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(f.progressLabel->Text(), "before");
  EXPECT_EQ(f.Current_Sel_ThreeDobj, selected);
  EXPECT_EQ(MaterialOf(2), f.material_selected);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(InspectorTest, TheResinSwatchesRecolourOnlyUnselectedModelsAndNameTheResin) {
  TForm1& f = Form();
  ClickRow(1);  // both twins selected
  // The swatch changes the colour of the one material that unselected models share, so no model
  // needs a new material. Highlighted models use another material and keep their colour. Colours
  // are packed as alpha, red, green, blue.
  Click(f.ResinBox2);
  EXPECT_EQ(f.Material_oggetto->Diffuse(), 0xFFFFA500u);
  EXPECT_EQ(MaterialOf(1), f.Material_oggetto) << "the unselected model turns orange";
  EXPECT_EQ(MaterialOf(3), f.material_selected);
  EXPECT_EQ(f.material_selected->Diffuse(), 0xFF40E0D0u) << "the selected ones stay turquoise";
  EXPECT_EQ(f.material_piatto->Diffuse(), 0xFFD8BFD8u);

  // The order matters: ResinBox3 and ColorBox4 leave the label alone, so each of them expects the
  // name set by the box before it.
  const std::pair<TColorBox*, QString> moves[] = {{f.ResinBox2, "Corvalith HS Orange"},
                                                  {f.ResinBox3, "Corvalith HS Orange"},
                                                  {f.ResinBox1, "Corvalith HS Teal"},
                                                  {f.ColorBox4, "Corvalith HS Teal"}};
  for (const auto& [box, label] : moves) {
    const QPointF at = box->rect().center();
    QMouseEvent move(QEvent::MouseMove, at, box->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    EXPECT_EQ(f.ResinLabel->Text(), label) << box->objectName().toStdString();
  }

  Click(f.Button6);  // Ok gives the selected twin the resin again
  EXPECT_EQ(MaterialOf(3), f.Material_oggetto);
  Click(f.ResinBox1);
  EXPECT_EQ(f.Material_oggetto->Diffuse(), 0xFF008080u);
  QTest::mouseClick(f.SpeedButton5, Qt::LeftButton);  // does nothing
  // The plate and the three loaded models.
  EXPECT_EQ(f.ThreeDobjList.length, 4);
}

TEST_F(InspectorTest, TheHueStripTexturesTheNewestModel) {
  TForm1& f = Form();
  ClickRow(0);
  ASSERT_TRUE(f.Obj_info_layer->isVisible());
  Click(f.Button1);
  // Images of different formats never compare equal, so the strip and the texture are both
  // converted to ARGB32 first.
  const QImage strip = f.Image2->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(strip.size(), QSize(360, 3));
  EXPECT_EQ(f.TextureMaterialSource1->Texture().convertToFormat(QImage::Format_ARGB32), strip);
  struct Column {
    int x;
    QRgb rgb;
  };
  // 90 and 270 degrees give an exact half-way red of 127.5, which goes to the even 128.
  const Column columns[] = {{0, qRgb(223, 32, 32)},
                            {120, qRgb(32, 223, 32)},
                            {240, qRgb(32, 32, 223)},
                            {90, qRgb(128, 223, 32)},
                            {270, qRgb(128, 32, 223)}};
  for (int y = 0; y < 3; ++y)
    for (const Column& c : columns)
      EXPECT_EQ(strip.pixel(c.x, y), c.rgb | 0xFF000000u) << "column " << c.x << " row " << y;
  EXPECT_FALSE(f.Obj_info_layer->isVisible());
  // The texture goes to the last model in the list, not to the selected one, which here is model
  // 1.
  EXPECT_EQ(MaterialOf(3), f.TextureMaterialSource1) << "the newest model";
  EXPECT_EQ(MaterialOf(1), f.material_selected) << "the selected one keeps its highlight";
  EXPECT_EQ(MaterialOf(0), f.material_piatto);

  ClickRow(0);  // a list click gives every model its plain or selected material back
  EXPECT_EQ(MaterialOf(3), f.Material_oggetto);
}

}  // namespace
