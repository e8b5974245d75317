// The live islands check's place in the main window: asked again whenever the models on the
// plate change (the export command hears of every change for its estimate).
#include "ExportCommand.h"
#include "IslandMarks.h"
#include "LayerPreview.h"
#include "Main_1F.h"
#include "SlicingForm.h"

void TForm1::BuildIslandsCheck() {
  Islands = std::make_unique<TIslandMarks>(*this);
  connect(Export.get(), &TExportCommand::PlateChanged, this, [this] { IslandsChanged(); });
  IslandsChanged();
}

void TForm1::IslandsChanged() {
  if (Islands) Islands->Changed();
}

void TForm1::ReleaseStores() {
  if (Islands) Islands->ReleaseStores();
  if (Form2 != nullptr && Form2->LayerPreview != nullptr) Form2->LayerPreview->ReleaseStores();
}

const std::vector<tResinTrap>& WindowResinTraps() {
  static const std::vector<tResinTrap> none;
  return Form1 != nullptr && Form1->Islands ? Form1->Islands->Traps() : none;
}

const std::vector<tIslandMark>& WindowIslandMarks() {
  static const std::vector<tIslandMark> none;
  return Form1 != nullptr && Form1->Islands ? Form1->Islands->Marks() : none;
}
