// The tool panel's two slicing test-bench buttons of the main window.
#include "Main_1F.h"
#include "SlicingForm.h"
#include "controls/Path2D.h"
#include "scene/Nodes3D.h"

void TForm1::Button2Click(QObject*) {
  TPathData& shapes = Form2->Path1->Data();
  shapes.Clear();
  shapes.AddEllipse({-10, -10, 10, 10});
  shapes.MoveTo({0, 0});
  shapes.LineTo({50, -50});
  shapes.ClosePath();

  TPathData& disc = Path3D1->Path();
  disc.Clear();
  disc.AddEllipse({-40, -40, 40, 40});
  disc.ClosePath();
  Path3D1->Changed();
  PlaceOnPlateCentre(*Path3D1);
}

// Not modal: the main window stays usable, so objects can be selected while it is open.
void TForm1::Button4Click(QObject*) {
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}
