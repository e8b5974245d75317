#pragma once
// The slicing window: a test bench that cuts the object selected in the main window with a
// horizontal plane at a typed height and shows the outline in the main window's scene, and a
// 2D path control for test shapes.

#include <QObject>

#include "ThreeDRecords.h"
#include "controls/Form.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TPath;
class TPath3D;
class TLayerPreview;

class TForm2 : public TForm {
  Q_OBJECT
 public:
  // Builds the layout and sets Form2; the window starts hidden, and closing it only hides it.
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  TPath* Path1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button3 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;
  TLayerPreview* LayerPreview = nullptr;

  // Handlers; each is bound through the application's error report.
  void Button3Click(QObject* Sender);
  void Button1Click(QObject* Sender);
};

// The one slicing window, set when it is created.
extern TForm2* Form2;

// The cut's segments are in the cut object's file coordinates, while its meshes show the facets
// shifted by the object's position and by the mesh node's own offset; this places the outline
// node so the outline lies on the plate under the object's footprint.
void PlaceSliceOutline(TPath3D& outline, const tThreeDobj& cut);
// Centres the outline node on the plate, lying on its surface.
void PlaceOnPlateCentre(TPath3D& outline);
