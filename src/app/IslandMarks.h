#pragma once
// The live islands check in the main window: the plate asked about again on every change of
// its models (through IslandsChanged()), the counts in a bar over the viewport with a toggle,
// and red marks in the scene over the regions that would start in mid-air or reach too far,
// drawn over the models so they show through them. The layer preview reads the same marks.
// The resin traps and suction cups of the whole plate follow from the same worker: counted
// beside the islands and marked in violet at the floor and the roof of the resin they hold.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "IslandCheck.h"
#include "IslandWorker.h"
#include "PrinterFrame.h"

class QLabel;
class QToolButton;
class QWidget;
class TColorMaterialSource;
class TForm1;
class TMesh;

inline constexpr TAlphaColor kIslandMarkColor = 0xFFFF0000;
inline constexpr TAlphaColor kTrapMarkColor = 0xFFB040FF;

class TIslandMarks : public QObject {
  Q_OBJECT
 public:
  // Puts its bar over the window's viewport and its marks into the scene.
  explicit TIslandMarks(TForm1& window);
  ~TIslandMarks() override;

  QWidget* Bar = nullptr;
  QToolButton* Toggle = nullptr;  // checked: the check runs and its marks show
  QLabel* Label = nullptr;
  TMesh* Mesh = nullptr;  // the marks; not pickable
  TColorMaterialSource* Material = nullptr;
  QLabel* TrapsLabel = nullptr;  // the traps and suction cups, when there are any
  TMesh* TrapMesh = nullptr;     // their marks; not pickable
  TColorMaterialSource* TrapMaterial = nullptr;

  // Asks about the plate as it stands now; while a model loads, once it is in.
  void Changed();
  // See TIslandWorker::ReleaseStores(); the plate is asked about again afterwards.
  void ReleaseStores();
  // The newest answer's marks in plate coordinates (none while off).
  const std::vector<tIslandMark>& Marks() const;
  // Whether an answer is still to come for the latest change.
  bool Busy() const { return waiting_; }
  // The newest traps found (none while off), and whether they answer the latest change.
  const std::vector<tResinTrap>& Traps() const;
  bool TrapsBusy() const { return trapsWaiting_; }
  TIslandWorker& Worker() { return worker_; }

 signals:
  // After the marks changed (a new answer, or the toggle).
  void MarksChanged();

 private:
  void Show();
  void ShowMarks(const std::vector<tIslandMark>& marks);

  TForm1& window_;
  TIslandWorker worker_;
  QTimer retry_;  // while a model loads
  void ShowTraps();
  bool waiting_ = false;
  bool trapsWaiting_ = false;
  double layerHeight_ = 0;  // of the newest request
  std::vector<tResinTrap> traps_;
};

// The main window's marks (none without a window).
const std::vector<tIslandMark>& WindowIslandMarks();

// The main window's traps (none without a window).
const std::vector<tResinTrap>& WindowResinTraps();

// "Traps: 1 · Suction cups: 1"; empty for none.
QString TrapsLabelText(const std::vector<tResinTrap>& traps);

// Marks of the traps that hold resin at a layer, as island marks of that layer; with layer -1
// a mark at each trap's lowest and highest layer.
std::vector<tIslandMark> TrapMarks(const std::vector<tResinTrap>& traps, int32_t layer,
                                   double layerHeight);

// "Islands: 1 · Unheld: 0".
QString IslandsLabelText(int64_t islands, int64_t reaches);

// The marks as flat boxes at their layers' heights, in the scene frame (plate point (x, y) at
// height h is scene (x, 1 - h, y)); each at least a millimetre across so it shows at any zoom.
void BuildMarkMesh(const std::vector<tIslandMark>& marks, double layerHeight, TMesh& mesh);

// A preview picture (of an image of the given full size, as the frame shows it seen from above)
// with the given layer's marks painted over it (in red unless told).
QImage MarkedPicture(const QImage& picture, QSize full, const tPrinterFrame& frame,
                     const std::vector<tIslandMark>& marks, int32_t layer,
                     TAlphaColor color = kIslandMarkColor);

// "Islands or unheld parts at layers 136, 301": the layers with marks, counted from 1 as the
// preview's slider does, the first few of them; empty without marks.
QString FaultLayersText(const std::vector<tIslandMark>& marks);
