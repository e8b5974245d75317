// The layer export's place in the main window: a fourth toolbar button, whose menu holds the
// printer and support settings.
#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "ExportCommand.h"
#include "HollowSettingsDialog.h"
#include "Main_1F.h"
#include "PrinterFrame.h"
#include "SupportSettingsDialog.h"
#include "ToolbarIcons.h"
#include "controls/Forms.h"
#include "scene/Nodes3D.h"
#include "scene/PathData.h"
#include "viewport/Viewport3D.h"

// Adds the export button to the toolbar, with its settings menu, and the outline of the printer's
// lit area to the plate scene. A click goes through the plate's job check and two support checks
// before the export runs, while the menu's actions open their dialogs directly. The outline takes
// its size from the export command's profile, once while building and again at each
// ProfileChanged. The toolbar's grid, the viewport, Label13 and black_material must therefore
// exist before BuildExportCommand runs, and Export must exist before ShowPrintableArea.
void TForm1::BuildExportCommand() {
  Export = std::make_unique<TExportCommand>(*this, ThreeDobjList, *Label13);
  // The cast is unchecked: the panel's layout must already be a QGridLayout.
  auto* grid = static_cast<QGridLayout*>(GridPanelLayout1->layout());
  ExportLayersButton = new QToolButton(GridPanelLayout1);  // owned by the toolbar
  ExportLayersButton->setObjectName(QStringLiteral("ExportLayersButton"));
  ExportLayersButton->setToolTip(QStringLiteral("Export layers"));
  ExportLayersButton->setAccessibleName(QStringLiteral("Export layers"));
  ExportLayersButton->setText(QStringLiteral(" "));
  ExportLayersButton->setAutoRaise(true);
  ExportLayersButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // Read before the button is added, since adding it raises the count: with columns 0 to 2 in use
  // the count is 3, which is the index of the new column.
  const int col = grid->columnCount();
  grid->addWidget(ExportLayersButton, 0, col);
  grid->setColumnStretch(col, 1);
  ExportLayersImage = new QLabel(ExportLayersButton);
  ExportLayersImage->setObjectName(QStringLiteral("ExportLayersImage"));
  ExportLayersImage->setPixmap(ExportLayersIcon());
  ExportLayersImage->setFixedSize(48, 48);
  // The icon lies over the button, so mouse events must pass through it for the button to get the
  // click, the hold and the right click.
  ExportLayersImage->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* centre = new QHBoxLayout(ExportLayersButton);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(ExportLayersImage, 0, Qt::AlignCenter);

  // Press and hold, or a right click, for the settings; a click exports.
  auto* menu = new QMenu(ExportLayersButton);
  QAction* settings = menu->addAction(QStringLiteral("Printer settings..."));
  settings->setObjectName(QStringLiteral("PrinterSettingsAction"));
  QAction* supports = menu->addAction(QStringLiteral("Support settings..."));
  supports->setObjectName(QStringLiteral("SupportSettingsAction"));
  QAction* hollow = menu->addAction(QStringLiteral("Hollow settings..."));
  hollow->setObjectName(QStringLiteral("HollowSettingsAction"));
  ExportLayersButton->setMenu(menu);
  ExportLayersButton->setPopupMode(QToolButton::DelayedPopup);
  ExportLayersButton->setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal gives the point in the button's own coordinates, while popup needs screen
  // coordinates.
  connect(ExportLayersButton, &QWidget::customContextMenuRequested, menu,
          [this, menu](const QPoint& at) { menu->popup(ExportLayersButton->mapToGlobal(at)); });
  connect(ExportLayersButton, &QToolButton::clicked, this, [this] {
    Application.Guard([&] {
      // Tested at each click, as the state can change between clicks; the first check that fails
      // returns before Run.
      if (Jobs.Refused()) return;
      if (SupportsPending())
        return ShowMessage(QStringLiteral(
            "The supports are still being built: export the layers once they are done."));
      if (SupportsBroken())
        return ShowMessage(
            QStringLiteral("The supports of a model could not be rebuilt: edit its points again or "
                           "generate its supports anew."));
      Export->Run();
    });
  });
  connect(settings, &QAction::triggered, this,
          [this] { Application.Guard([&] { Export->OpenSettings(); }); });
  connect(supports, &QAction::triggered, this,
          [this] { Application.Guard([&] { OpenSupportSettings(*this); }); });
  connect(hollow, &QAction::triggered, this,
          [this] { Application.Guard([&] { OpenHollowSettings(*this); }); });

  PrintableArea = new TPath3D(this);  // owned by the window, drawn under the scene's root
  PrintableArea->setObjectName(QStringLiteral("PrintableArea"));
  PrintableArea->Sides = sdShaft;
  PrintableArea->Depth = 0.3f;
  PrintableArea->SetMaterialSource(black_material);
  PrintableArea->SetTwoSide(true);
  // The path is drawn in X and Y; the quarter turn about X lays it flat, so its Y runs along the
  // plate's depth.
  PrintableArea->RotationAngle.SetX(90);
  PrintableArea->WrapMode = TMeshWrapMode::Original;
  // Presses pass through the outline to whatever lies beneath it.
  PrintableArea->SetHitTest(false);
  PrintableArea->Position.SetPoint({0, -0.1f, 0});  // just over the plate
  Viewport3D1->Root().AddObject(PrintableArea);
  connect(Export.get(), &TExportCommand::ProfileChanged, this,
          [this] { Application.Guard([&] { ShowPrintableArea(); }); });
  // The signal only tells of later changes, so the current profile is shown here.
  ShowPrintableArea();
}

// The lit area of the chosen printer's screen, centred on the plate: display_width along the
// plate's X and display_height along its depth, whatever the screen's orientation.
void TForm1::ShowPrintableArea() {
  const tPrinterFrame frame = PrinterFrame(Export->Profile());
  // Half sizes, as the path is centred on its origin: a 120 by 68 mm area gives w = 60 and h = 34,
  // with corners from (-60, -34) to (60, 34).
  const auto w = static_cast<float>(frame.plateWidthMm / 2),
             h = static_cast<float>(frame.plateHeightMm / 2);
  const TPointF corners[] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
  TPathData& path = PrintableArea->Path();
  path.Clear();
  // Each side is a separate stroke from corner i to the next; for i = 3 the remainder wraps to
  // corner 0, which closes the rectangle.
  for (int i = 0; i < 4; ++i) {
    path.MoveTo(corners[i]);
    path.LineTo(corners[(i + 1) % 4]);
  }
  Viewport3D1->update();
}
