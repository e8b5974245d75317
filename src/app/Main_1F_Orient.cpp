// Orient for printing: the selected model turned to the side that needs the least support, as
// one undoable step, with the support resin it saves.
#include "ExportCommand.h"
#include "Main_1F.h"
#include "OrientCommand.h"
#include "PrinterProfile.h"
#include "SupportSettingsDialog.h"
#include "controls/Forms.h"

QString SupportResinText(double beforeMl, double afterMl) {
  return QString::fromStdString("Support resin: " + FixedText(beforeMl, 2) + " ml before, " +
                                FixedText(afterMl, 2) + " ml after");
}

namespace {

QString KeptSideText(double resinMl) {
  return QString::fromStdString("Support resin: " + FixedText(resinMl, 2) +
                                " ml; no side tried needs less, so the model stays as it stands");
}

}  // namespace

void TForm1::OrientButtonClick(QObject*) {
  if (Current_Sel_ThreeDobj <= 0 || Jobs.Refused()) return;
  auto obj = ThreeDobjList.ThreeDobjVet.Share(static_cast<size_t>(Current_Sel_ThreeDobj));
  if (obj->stltype.size <= 0) return;
  Orient->Start(obj, LoadUserSupportSettings(), Export->Profile().layerHeightMm,
                [this, model = obj.get()](const tModelOrientation& r) {
                  if (r.kept) {
                    ShowMessage(KeptSideText(r.resinBeforeMl));
                    return;
                  }
                  const int32_t i = IndexOf(model);
                  if (i <= 0) return;
                  PlaceUndoably(i, r.placement);
                  if (i == Current_Sel_ThreeDobj) {  // the panel shows the new turn
                    UpdatePX();
                    UpdatePY();
                    UpdatePZ();
                    ShowTurnAndSize();
                  }
                  ShowMessage(SupportResinText(r.resinBeforeMl, r.resinAfterMl));
                });
}
