// The two panels drawn over the viewport (the inspector and the tool panel), and the binding
// of every handler of the window.
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "Main_1F.h"
#include "controls/ColorBox.h"
#include "controls/Forms.h"
#include "controls/Layer3D.h"
#include "controls/StdCtrls.h"
#include "scene/Nodes3D.h"
#include "viewport/Viewport3D.h"

namespace {

// Hands back the pointer it was given, so a button can be placed, captioned and stored in its
// field in one expression. T is deduced from the argument, which keeps the concrete widget type; w
// must not be null.
template <typename T>
T* WithText(T* w, const QString& text) {
  w->setText(text);
  return w;
}

// The platform's default button size.
const QSize kButton(80, 22);

}  // namespace

// A group of three captions "X", "Y", "Z" over three edits that start with "0".
void TForm1::BuildInspectorGroup(QGroupBox*& box, const TInspectorGroup& g) {
  // box refers to the window's own field, so this fills it before the captions and edits are
  // placed inside it. Obj_info_layer has to exist by now, which is why BuildInspector makes the
  // layer first.
  box = Placed<QGroupBox>(Obj_info_layer, g.name, {8, g.y, 209, 73});
  box->setTitle(g.title);
  const char* captions[] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) {
    // The columns are 64 px apart: the edits start at 8, 72 and 136 and are 57 wide, so the last
    // ends at 193 inside the 209 px group. The captions get an empty name because no field keeps
    // them.
    Placed<TLabel>(box, "", {8 + 64 * i, 16, 73, 17})->SetText(QLatin1String(captions[i]));
    *g.edits[i] = Placed<QLineEdit>(box, g.editNames[i], {8 + 64 * i, 32, 57, 22});
    (*g.edits[i])->setText(QStringLiteral("0"));
    (*g.edits[i])->setAccessibleName(g.title + QLatin1Char(' ') + QLatin1String(captions[i]));
  }
}

// Needs Viewport3D1, and has to run before BindHandlers and BindPlateKeys, which connect the
// buttons and edits made here, and before BuildPlateCommands, which puts the scale lock into
// GroupBox4.
void TForm1::BuildInspector() {
  Obj_info_layer = new TLayer3D(Viewport3D1);
  Obj_info_layer->setObjectName(QStringLiteral("Obj_info_layer"));
  Obj_info_layer->SetBounds({814, 356}, {224, 464});
  BuildInspectorGroup(GroupBox1, {"GroupBox1",
                                  8,
                                  QStringLiteral("Position"),
                                  {&editPX, &editPY, &editPZ},
                                  {"editPX", "editPY", "editPZ"}});
  BuildInspectorGroup(GroupBox3, {"GroupBox3",
                                  80,
                                  QStringLiteral("Rotation"),
                                  {&editRX, &editRY, &editRZ},
                                  {"editRX", "editRY", "editRZ"}});
  BuildInspectorGroup(GroupBox4, {"GroupBox4",
                                  152,
                                  QStringLiteral("Scale"),
                                  {&editSX, &editSY, &editSz},
                                  {"editSX", "editSY", "editSz"}});
  Image2 = Placed<QLabel>(Obj_info_layer, "Image2", {8, 224, 200, 10});
  Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Button1 = WithText(Placed<QPushButton>(Obj_info_layer, "Button1", {{108, 232}, kButton}),
                     QStringLiteral("Button1"));
  GroupBox5 = Placed<QGroupBox>(Obj_info_layer, "GroupBox5", {8, 248, 209, 161});
  GroupBox5->setTitle(QStringLiteral("Info"));
  // label is a reference to a pointer field of the window, so assigning through it in the loop
  // sets that field even though the array is const.
  struct Info {
    TLabel*& label;
    const char* name;
    const char* text;
  };
  const Info infos[] = {{Faces_Label, "Faces_Label", "Faces_Label"},
                        {LabelZ, "LabelZ", "LabelZ"},
                        {Label10, "Label10", "material"},
                        {LabelXsize, "LabelXsize", "LabelXsize"},
                        {labelYsize, "labelYsize", "ysize"},
                        {LabelZsize, "LabelZsize", "LabelZsize"},
                        {Label14, "Label14", "Label14"},
                        {Label15, "Label15", "Label15"},
                        {Label16, "Label16", "Label16"}};
  // The bound has to match the number of rows in infos. Rows are 16 px apart: the ninth starts at
  // 16 + 16 * 8 = 144 and, 17 px high, ends at 161, exactly the group's height, so a tenth row
  // needs a taller group too.
  for (int i = 0; i < 9; ++i) {
    infos[i].label = Placed<TLabel>(GroupBox5, infos[i].name, {8, 16 + 16 * i, 193, 17});
    infos[i].label->SetText(QLatin1String(infos[i].text));
  }
  Button11 = WithText(Placed<QPushButton>(Obj_info_layer, "Button11", {8, 416, 40, 33}),
                      QStringLiteral("Apply"));
  Button10 = WithText(Placed<QPushButton>(Obj_info_layer, "Button10", {56, 416, 57, 33}),
                      QStringLiteral("Level (Z)"));
  // Its click is connected in BindPlateKeys, beside the Delete key, so that both run the same
  // handler; BindHandlers leaves it out.
  Button7 = WithText(Placed<QPushButton>(Obj_info_layer, "Button7", {120, 416, 49, 33}),
                     QStringLiteral("Delete"));
  Button6 = WithText(Placed<QPushButton>(Obj_info_layer, "Button6", {176, 416, 41, 33}),
                     QStringLiteral("Ok"));
}

// Needs Viewport3D1 as its parent, and has to run before BindHandlers, which connects Button2 and
// Button4.
void TForm1::BuildToolPanel() {
  Layer3D1 = new TLayer3D(Viewport3D1);
  Layer3D1->setObjectName(QStringLiteral("Layer3D1"));
  Layer3D1->SetBounds({222, 535}, {350, 216});
  Memo1 = Placed<QPlainTextEdit>(Layer3D1, "Memo1", {16, 8, 145, 161});
  Button2 = WithText(Placed<QPushButton>(Layer3D1, "Button2", {{64, 184}, kButton}),
                     QStringLiteral("Button2"));
  Button4 = WithText(Placed<QPushButton>(Layer3D1, "Button4", {{208, 176}, kButton}),
                     QStringLiteral("Button4"));
}

// Every handler runs inside the application's error report, so no exception reaches the loop.
void TForm1::BindHandlers() {
  // The outer lambda copies button and handler because it outlives this call; references to them
  // would dangle at the first click. Taking QAbstractButton lets push buttons and tool buttons
  // share it, and passing this as context ends the connection with the window.
  auto click = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QAbstractButton::clicked, this,
            [this, button, handler] { Application.Guard([&] { (this->*handler)(button); }); });
  };
  click(SpeedButton4, &TForm1::SpeedButton4Click);
  click(SpeedButton5, &TForm1::SpeedButton5Click);
  click(Button1, &TForm1::Button1Click);
  click(Button2, &TForm1::Button2Click);
  click(Button4, &TForm1::Button4Click);
  click(Button6, &TForm1::Button6Click);
  click(Button10, &TForm1::Button10Click);
  click(Button11, &TForm1::Button11Click);
  connect(Timer1, &QTimer::timeout, this,
          [this] { Application.Guard([&] { Timer1Timer(Timer1); }); });
  // An item view receives its mouse events on its inner viewport widget, so a filter on ListBox1
  // itself would miss the clicks that eventFilter looks for.
  ListBox1->viewport()->installEventFilter(this);

  // Does for a colour box what click does for a button: the box is captured so that it can be
  // handed on as the sender, and the move handler also gets the shift state and position.
  auto swatch = [this](TColorBox* box, void (TForm1::*onClick)(QObject*),
                       void (TForm1::*onMove)(QObject*, TShiftState, float, float)) {
    connect(box, &TColorBox::Click, this,
            [this, box, onClick] { Application.Guard([&] { (this->*onClick)(box); }); });
    connect(box, &TColorBox::MouseMove, this, [this, box, onMove](TShiftState s, float x, float y) {
      Application.Guard([&] { (this->*onMove)(box, s, x, y); });
    });
  };
  swatch(ResinBox1, &TForm1::ResinBox1Click, &TForm1::ResinBox1MouseMove);
  swatch(ResinBox2, &TForm1::ResinBox2Click, &TForm1::ResinBox2MouseMove);
  BindSceneHandlers();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The order of the tests matters: the cast to QMouseEvent is valid once the type is known to be
  // a button release. Waiting for the release lets the list deal with the press first.
  const bool listClick = watched == ListBox1->viewport() &&
                         event->type() == QEvent::MouseButtonRelease &&
                         static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  // The handler runs before the list sees the release. The event is not swallowed here: the base
  // class decides, so the list can still finish its own click handling.
  if (listClick) Application.Guard([&] { ListBox1Click(ListBox1); });
  return TForm::eventFilter(watched, event);
}

// Viewport3D1 and Grid3D1 must both exist, so BuildViewport and BuildScene come before
// BindHandlers. These are assigned callbacks, not signals: a second assignment replaces the
// handler, where another connect would add one.
void TForm1::BindSceneHandlers() {
  Viewport3D1->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, float x, float y) {
    Application.Guard([&] { Viewport3D1MouseDown(s, b, sh, x, y); });
  };
  Viewport3D1->OnMouseMove = [this](QObject* s, TShiftState sh, float x, float y) {
    Application.Guard([&] { Viewport3D1MouseMove(s, sh, x, y); });
  };
  Viewport3D1->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, float x, float y) {
    Application.Guard([&] { Viewport3D1MouseUp(s, b, sh, x, y); });
  };
  // handled stays a reference through both lambdas, so what the handler writes reaches the
  // viewport's own variable; a copy would lose the answer.
  Viewport3D1->OnMouseWheel = [this](QObject* s, TShiftState sh, int delta, bool& handled) {
    Application.Guard([&] { Viewport3D1MouseWheel(s, sh, delta, handled); });
  };
  // SyncSupportMeshes copies the grid's three callbacks onto each support mesh it creates, so they
  // have to be set before the first such mesh. The sender s then tells the handler whether the
  // grid or a mesh was pressed, and rp and rd carry the ray.
  Grid3D1->OnMouseDown = [this](QObject* s, TMouseButton b, TShiftState sh, float x, float y,
                                TVector3D rp, TVector3D rd) {
    Application.Guard([&] { Grid3D1MouseDown(s, b, sh, x, y, rp, rd); });
  };
  Grid3D1->OnMouseMove = [this](QObject* s, TShiftState sh, float x, float y, TVector3D rp,
                                TVector3D rd) {
    Application.Guard([&] { Grid3D1MouseMove(s, sh, x, y, rp, rd); });
  };
  Grid3D1->OnMouseUp = [this](QObject* s, TMouseButton b, TShiftState sh, float x, float y,
                              TVector3D rp, TVector3D rd) {
    Application.Guard([&] { Grid3D1MouseUp(s, b, sh, x, y, rp, rd); });
  };
}
