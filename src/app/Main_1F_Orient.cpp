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
  if (Current_Sel_ThreeDobj <= 0 || PlateBusy()) return;
  const int32_t i = Current_Sel_ThreeDobj;
  const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
  if (obj.stltype.size <= 0) return;
  // The plate's edits wait for the search (PlateBusy), so model i is still there after it.
  Orient->Start(obj, LoadUserSupportSettings(), Export->Profile().layerHeightMm,
                [this, i](const tModelOrientation& r) {
                  if (r.kept) {
                    ShowMessage(KeptSideText(r.resinBeforeMl));
                    return;
                  }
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
