// The left panel of the main window: toolbar, object list, resin palette, progress ring.
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>

#include "Main_1F.h"
#include "ToolbarIcons.h"
#include "controls/AlignLayout.h"
#include "controls/ColorBox.h"
#include "controls/Dialogs.h"
#include "controls/Shapes.h"
#include "controls/StdCtrls.h"

namespace {

// Builds the widgets of the main window's left panel and stores them in the form's fields, where
// the other window code finds them. BuildLeftPanel gives the window its docking layout, makes
// Layout_Scene and hands it to the four part builders, each of which docks its own container there
// and fills it. The helpers below carry the shared pattern: create a named child, give it a
// docking layout if it is a container, then place children through Dock. Parents own what is made
// here, so nothing is deleted by hand.
const QColor kCornflowerBlue(0x64, 0x95, 0xED);

// T needs a constructor that takes just the parent widget. The object name is what findChild and
// style sheet selectors go by.
template <typename T>
T* Named(QWidget* parent, const char* name) {
  auto* w = new T(parent);  // owned by its parent widget
  w->setObjectName(QLatin1String(name));
  return w;
}

QWidget* NamedLayout(QWidget* parent, const char* name) {
  QWidget* w = Named<QWidget>(parent, name);
  // Constructing a layout with a widget installs it there, so the pointer can be dropped and
  // fetched again through Dock.
  new TDockLayout(w);  // owned by the widget
  return w;
}

// The cast is unchecked, so w must already carry a TDockLayout: the window itself, a NamedLayout
// widget or Circle1. GridPanelLayout1 and GridPanelLayout2 hold a QGridLayout and must not be
// passed.
TDockLayout* Dock(QWidget* w) {
  return static_cast<TDockLayout*>(w->layout());
}

// The panel's headings: bold, cornflower blue.
TLabel* Heading(QWidget* parent, const char* name, const QString& text) {
  TLabel* label = Named<TLabel>(parent, name);
  // Font and palette are changed as copies and set back, so the label keeps every other property
  // it had.
  QFont font = label->font();
  font.setPixelSize(14);
  font.setBold(true);
  label->setFont(font);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, kCornflowerBlue);
  label->setPalette(p);
  label->SetText(text);
  return label;
}

// The thin rule under each heading.
TLine* Rule(QWidget* parent, const char* name) {
  TLine* line = Named<TLine>(parent, name);
  line->SetLineType(TLineType::Bottom);
  line->SetStroke(kCornflowerBlue, 2);
  return line;
}

// A resource that cannot be opened gives an empty string, so the widget simply gets no style sheet
// and no error is raised.
QString LoadStyle(const QString& resource) {
  QFile file(resource);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

void TForm1::BuildComponents() {
  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->Filter = QStringLiteral("3D models|*.stl;*.3mf;*.obj");
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Two seconds, in milliseconds. The timer is only set up here; AddFile starts it when a load
  // begins.
  Timer1->setInterval(2000);
}

void TForm1::BuildLeftPanel() {
  new TDockLayout(this);  // the window's own docking: left panel, then the viewport
  Layout_Scene = NamedLayout(this, "Layout_Scene");
  Dock(this)->AddControl(Layout_Scene, TAlignLayout::Left, {}, {193, 680});
  BuildToolbar(Layout_Scene);
  // Bottom-aligned parts stack upwards in order, so the ring goes in before the palette.
  BuildProgressRing(Layout_Scene);
  BuildPalette(Layout_Scene);
  BuildObjectList(Layout_Scene);
}

void TForm1::BuildToolbar(QWidget* parent) {
  GridPanelLayout1 = Named<QWidget>(parent, "GridPanelLayout1");
  Dock(parent)->AddControl(GridPanelLayout1, TAlignLayout::Top, {}, {193, 72});
  auto* grid = new QGridLayout(GridPanelLayout1);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // The references are bound to the form's own pointer fields, so assigning c.button and c.image
  // in the loop fills those fields even though the table is const.
  struct Cell {
    QToolButton*& button;
    QLabel*& image;
    const char* buttonName;
    const char* imageName;
    QPixmap (*icon)();
    const char* title;  // what the picture stands for, said by tooltip and screen reader
  };
  const Cell cells[] = {{SpeedButton4, Image4, "SpeedButton4", "Image4", AddModelIcon, "Add model"},
                        {SpeedButton5, Image1, "SpeedButton5", "Image1", LayersIcon, "Layers"},
                        {SpeedButton6, Image3, "SpeedButton6", "Image3", SettingsIcon, "Settings"}};
  // The bound must match the number of rows in cells; the row index is also the toolbar column.
  for (int col = 0; col < 3; ++col) {
    const Cell& c = cells[col];
    c.button = Named<QToolButton>(GridPanelLayout1, c.buttonName);
    c.button->setText(QStringLiteral(" "));
    c.button->setAutoRaise(true);
    c.button->setToolTip(QLatin1String(c.title));
    c.button->setAccessibleName(QLatin1String(c.title));
    c.button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    grid->addWidget(c.button, 0, col);
    // Equal stretch with ignored size hints shares the width evenly: 193 over three columns is
    // about 64 each, and about 48 once the export button adds a fourth.
    grid->setColumnStretch(col, 1);
    c.image = Named<QLabel>(c.button, c.imageName);
    c.image->setPixmap(c.icon());
    c.image->setFixedSize(48, 48);
    // The picture lies on top of the button, so mouse events are made to pass through it to the
    // button.
    c.image->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* centre = new QHBoxLayout(c.button);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(c.image, 0, Qt::AlignCenter);
  }
}

void TForm1::BuildObjectList(QWidget* parent) {
  ObjListLayout = NamedLayout(parent, "ObjListLayout");
  // Client takes what the docked parts leave: of the 680 height given to Layout_Scene, toolbar 72,
  // ring 150 and palette 100 leave 358 for the list.
  Dock(parent)->AddControl(ObjListLayout, TAlignLayout::Client);
  Label12 = Heading(ObjListLayout, "Label12", QStringLiteral("There are no objects"));
  Dock(ObjListLayout)->AddControl(Label12, TAlignLayout::Top, {5, 5, 5, 0}, {183, 17});
  Line1 = Rule(ObjListLayout, "Line1");
  Dock(ObjListLayout)->AddControl(Line1, TAlignLayout::Top, {}, {193, 11});
  // BuildExportCommand passes this label to TExportCommand by reference, so it has to be built
  // first.
  Label13 = Named<TLabel>(ObjListLayout, "Label13");
  Label13->SetText(QStringLiteral("Estimated printing time: 2h 30m @ 100µm"));
  Label13->setWordWrap(true);
  Dock(ObjListLayout)->AddControl(Label13, TAlignLayout::Bottom, {5, 5, 5, 5}, {183, 33});
  ListBox1 = Named<QListWidget>(ObjListLayout, "ListBox1");
  // Set ahead of the style sheet, because Qt does not re-evaluate property selectors by itself
  // when a dynamic property changes later.
  ListBox1->setProperty("StyleLookup", QStringLiteral("ListBox1Style1"));
  ListBox1->setStyleSheet(LoadStyle(QStringLiteral(":/styles/ListBox1Style1.qss")));
  ListBox1->setAttribute(Qt::WA_MacShowFocusRect, false);
  Dock(ObjListLayout)->AddControl(ListBox1, TAlignLayout::Client, {10, 10, 10, 10});
}

void TForm1::BuildPalette(QWidget* parent) {
  Layout_material = NamedLayout(parent, "Layout_material");
  Dock(parent)->AddControl(Layout_material, TAlignLayout::Bottom, {}, {193, 100});
  ResinLabel = Heading(Layout_material, "ResinLabel", QStringLiteral("Corvalith HS Teal"));
  Dock(Layout_material)->AddControl(ResinLabel, TAlignLayout::Top, {5, 0, 5, 0}, {183, 17});
  Line2 = Rule(Layout_material, "Line2");
  Dock(Layout_material)->AddControl(Line2, TAlignLayout::Top, {}, {193, 11});
  GridPanelLayout2 = Named<QWidget>(Layout_material, "GridPanelLayout2");
  Dock(Layout_material)->AddControl(GridPanelLayout2, TAlignLayout::Client, {5, 5, 5, 0});

  auto* grid = new QGridLayout(GridPanelLayout2);
  // Each swatch keeps a margin of 2 inside its cell: 2 at the edges, 4 between cells.
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(4);
  // Hundredths of a percent, since stretch factors are integers: 1991 stands for 19.91%. Only the
  // ratios count, so it does no harm that the columns add up to 9999 and the rows to 10000.
  const int columnPercent[] = {1991, 2018, 1999, 1998, 1993};
  const int rowPercent[] = {3350, 3350, 3300};
  for (int c = 0; c < 5; ++c) grid->setColumnStretch(c, columnPercent[c]);
  // The ten swatches fill rows 0 and 1 only; the stretch on row 2 keeps about a third of the
  // height free below them.
  for (int r = 0; r < 3; ++r) grid->setRowStretch(r, rowPercent[r]);
  struct Swatch {
    TColorBox*& box;
    const char* name;
    TAlphaColor color;
    const char* title;  // the resin it sets, or only its colour for a swatch without one
  };
  // Colours are alpha, red, green, blue: 0xFF008080 is opaque with green and blue at 128. A colour
  // does not identify a swatch, as ResinBox2 and ResinBox4 share one, and so do ResinBox5 and
  // ColorBox1.
  const Swatch swatches[] = {{ResinBox1, "ResinBox1", 0xFF008080, "Corvalith HS Teal"},
                             {ResinBox2, "ResinBox2", 0xFFFFA500, "Corvalith HS Orange"},
                             {ResinBox3, "ResinBox3", 0xFFC0C0C0, "Silver (no resin)"},
                             {ResinBox4, "ResinBox4", 0xFFFFA500, "Orange (no resin)"},
                             {ResinBox5, "ResinBox5", 0xFF000000, "Black (no resin)"},
                             {ResinBox6, "ResinBox6", 0xFFFF0000, "Red (no resin)"},
                             {ColorBox1, "ColorBox1", 0xFF000000, "Black (no resin)"},
                             {ColorBox2, "ColorBox2", 0xFFFF0000, "Red (no resin)"},
                             {ColorBox3, "ColorBox3", 0xFFFFFFFF, "White (no resin)"},
                             {ColorBox4, "ColorBox4", 0xFF800080, "Purple (no resin)"}};
  for (int i = 0; i < 10; ++i) {
    const Swatch& s = swatches[i];
    s.box = Named<TColorBox>(GridPanelLayout2, s.name);
    s.box->SetColor(s.color);
    s.box->setToolTip(QLatin1String(s.title));
    s.box->setAccessibleName(QLatin1String(s.title));
    s.box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Five to a row: i = 7, ColorBox2, goes to row 1, column 2.
    grid->addWidget(s.box, i / 5, i % 5);
  }
}

void TForm1::BuildProgressRing(QWidget* parent) {
  ProgressBarLayout = NamedLayout(parent, "ProgressBarLayout");
  Dock(parent)->AddControl(ProgressBarLayout, TAlignLayout::Bottom, {}, {193, 150});
  progressLabel = Heading(ProgressBarLayout, "progressLabel", QStringLiteral("Progress"));
  Dock(ProgressBarLayout)->AddControl(progressLabel, TAlignLayout::Top, {0, 5, 0, 0}, {193, 17});
  Line3 = Rule(ProgressBarLayout, "Line3");
  Dock(ProgressBarLayout)->AddControl(Line3, TAlignLayout::Top, {}, {193, 11});

  Circle1 = Named<TCircle>(ProgressBarLayout, "Circle1");
  Circle1->SetStroke(QColor(0xBF, 0xBF, 0xBF));
  Dock(ProgressBarLayout)->AddControl(Circle1, TAlignLayout::Center, {}, {100, 100});
  // The circle is a container too: the disc, arc and text are its children, so showing or hiding
  // Circle1 takes the whole ring along.
  new TDockLayout(Circle1);  // owned by the circle
  Circle2 = Named<TCircle>(Circle1, "Circle2");
  Circle2->SetFill(QColor(0xBF, 0xBF, 0xBF));
  Circle2->SetStroke(QColor(0xBF, 0xBF, 0xBF));
  // An inset of 16 on each side leaves 68 of the 100 for the inner disc. The arc's inset of 1 plus
  // its stroke of 15 makes the same 16.
  Dock(Circle1)->AddControl(Circle2, TAlignLayout::Client, {16, 16, 16, 16});
  Arc1 = Named<TArc>(Circle1, "Arc1");
  Arc1->SetStroke(Qt::white, 15);
  Arc1->SetStartAngle(-90);
  // Start and end are equal, so the arc has no sweep, in step with the 0% text.
  Arc1->SetEndAngle(-90);
  Dock(Circle1)->AddControl(Arc1, TAlignLayout::Client, {1, 1, 1, 1});
  // Created last because Qt stacks siblings in creation order: the text lies above the arc, and
  // the arc above the disc.
  Text1 = Named<QLabel>(Circle1, "Text1");
  Text1->setText(QStringLiteral("0%"));
  Text1->setAlignment(Qt::AlignCenter);
  QFont font = Text1->font();
  font.setPixelSize(20);
  Text1->setFont(font);
  Dock(Circle1)->AddControl(Text1, TAlignLayout::Client);
}
