#pragma once
// The main window: left panel (toolbar, object list, resin palette, progress ring), the 3D
// viewport with the plate scene, and the two panels drawn over the viewport.

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "LayerSlicer.h"
#include "OrientCommand.h"
#include "PlateHistory.h"
#include "PlateJobs.h"
#include "SupportPoints.h"
#include "SupportSettings.h"
#include "ThreeD.h"
#include "controls/Form.h"
#include "rtl/Types.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class TArc;
class TBackgroundJob;
class TMesh;
class TFrustumMesh;
class TCamera;
class TCircle;
class TColorBox;
class TColorMaterialSource;
class TCube;
class TDummy;
class TExportCommand;
class TIslandMarks;
class TGrid3D;
class TLabel;
class TLayer3D;
class TLight;
class TLightMaterialSource;
class TLine;
class TOpenDialog;
class TPath3D;
class TText3D;
class TTextureMaterialSource;
class TViewport3D;

class TForm1 : public TForm {
  Q_OBJECT
  friend class TForm1Access;  // tests read the private navigation state

 public:
  // Builds the layout, sets Form1, then runs FormCreate; an exception from FormCreate leaves
  // the constructor and no window exists.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  tThreeDobjList ThreeDobjList;
  // The layer export, printer profile and estimate; declared after the list it reads, so it
  // goes (waiting for a running export) before the list does.
  std::unique_ptr<TExportCommand> Export;
  int32_t Current_Sel_ThreeDobj = 0;
  // Undo and redo of the plate's edits (add, delete, placements).
  TPlateHistory History;
  // Which job reads the plate now: every plate-changing command asks it first.
  TPlateJobs Jobs;
  // Orient for printing; declared after the list it reads, so a running search stops first.
  std::unique_ptr<TOrientCommand> Orient;
  // The live islands check: its bar, its marks and its worker (Main_1F_Islands.cpp).
  std::unique_ptr<TIslandMarks> Islands;
  // After the models on the plate or their supports changed: the islands check asks again.
  void IslandsChanged();
  // Stops the workers that copy the models' stores (the islands check's, the layer preview's)
  // and waits for them: called before a store is freed.
  void ReleaseStores();

  // Left panel.
  QWidget* Layout_Scene = nullptr;
  QWidget* GridPanelLayout1 = nullptr;
  QToolButton *SpeedButton4 = nullptr, *SpeedButton5 = nullptr, *SpeedButton6 = nullptr;
  QLabel *Image4 = nullptr, *Image1 = nullptr, *Image3 = nullptr;
  QToolButton* ExportLayersButton = nullptr;  // with a menu holding "Printer settings..."
  QLabel* ExportLayersImage = nullptr;
  QWidget* ObjListLayout = nullptr;
  TLabel *Label12 = nullptr, *Label13 = nullptr;
  TLine *Line1 = nullptr, *Line2 = nullptr, *Line3 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QWidget* Layout_material = nullptr;
  TLabel* ResinLabel = nullptr;
  QWidget* GridPanelLayout2 = nullptr;
  TColorBox *ResinBox1 = nullptr, *ResinBox2 = nullptr, *ResinBox3 = nullptr, *ResinBox4 = nullptr,
            *ResinBox5 = nullptr, *ResinBox6 = nullptr;
  TColorBox *ColorBox1 = nullptr, *ColorBox2 = nullptr, *ColorBox3 = nullptr, *ColorBox4 = nullptr;
  QWidget* ProgressBarLayout = nullptr;
  TLabel* progressLabel = nullptr;
  TCircle *Circle1 = nullptr, *Circle2 = nullptr;
  TArc* Arc1 = nullptr;
  QLabel* Text1 = nullptr;

  // Viewport and scene.
  TViewport3D* Viewport3D1 = nullptr;
  TDummy* Dummy1 = nullptr;
  TCamera* Camera1 = nullptr;
  TDummy* Dummy2 = nullptr;
  TCube* Cube1 = nullptr;
  TGrid3D* Grid3D1 = nullptr;
  TLight *Light1 = nullptr, *Light2 = nullptr;
  TLightMaterialSource *Material_oggetto = nullptr, *material_piatto = nullptr,
                       *material_selected = nullptr;
  TColorMaterialSource *STD_material = nullptr, *black_material = nullptr;
  TTextureMaterialSource* TextureMaterialSource1 = nullptr;
  TPath3D *Grid_contour = nullptr, *Path3D1 = nullptr;
  TPath3D* PrintableArea = nullptr;  // the chosen printer's lit area, outlined on the plate
  TText3D *Text3D2 = nullptr, *txt3d1_a = nullptr;

  // The inspector panel.
  TLayer3D* Obj_info_layer = nullptr;
  QGroupBox *GroupBox1 = nullptr, *GroupBox3 = nullptr, *GroupBox4 = nullptr, *GroupBox5 = nullptr;
  QLineEdit *editPX = nullptr, *editPY = nullptr, *editPZ = nullptr;
  QLineEdit *editRX = nullptr, *editRY = nullptr, *editRZ = nullptr;
  QLineEdit *editSX = nullptr, *editSY = nullptr, *editSz = nullptr;
  QLabel* Image2 = nullptr;
  QPushButton *Button1 = nullptr, *Button11 = nullptr, *Button10 = nullptr, *Button7 = nullptr,
              *Button6 = nullptr;
  QCheckBox* ScaleLock = nullptr;  // one scale for all three axes, on by default
  TLabel *Faces_Label = nullptr, *LabelZ = nullptr, *Label10 = nullptr, *LabelXsize = nullptr,
         *labelYsize = nullptr, *LabelZsize = nullptr, *Label14 = nullptr, *Label15 = nullptr,
         *Label16 = nullptr;

  // The tool panel.
  TLayer3D* Layer3D1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton *Button2 = nullptr, *Button4 = nullptr;

  // The plate's commands, in a row under the toolbar.
  QWidget* PlateToolbar = nullptr;
  QToolButton *ArrangeButton = nullptr, *LayFlatButton = nullptr, *UndoButton = nullptr,
              *RedoButton = nullptr;
  QToolButton* OrientButton = nullptr;  // Orient for printing, the selected model

  // Models whose footprints overlap are tinted and named here (Main_1F_Overlaps.cpp).
  QWidget* OverlapBar = nullptr;
  QLabel* OverlapLabel = nullptr;
  TLightMaterialSource* material_overlap = nullptr;
  // After the models on the plate moved, or the selection changed: the marks follow once the
  // window is idle.
  void OverlapsChanged();

  // The supports' row under the plate's commands.
  QWidget* SupportToolbar = nullptr;
  QToolButton *SupportsButton = nullptr, *GenerateSupportsButton = nullptr,
              *EditPointsButton = nullptr, *ClearPointsButton = nullptr;
  QLabel* SupportsLabel = nullptr;  // points, columns and resin of the supports in use
  TLightMaterialSource* material_supports = nullptr;
  // Generation (reads the models' stores: the plate waits) and rebuilds after point edits.
  TBackgroundJob *SupportJob = nullptr, *RebuildJob = nullptr;

  // Hollowing, in the same row (Main_1F_Hollow.cpp): the selected model's hollow on or off,
  // and the drain holes' press mode.
  QToolButton *HollowButton = nullptr, *DrainHolesButton = nullptr;
  TBackgroundJob* HollowJob = nullptr;  // reads the model's store: the plate waits
  TLightMaterialSource* material_holes = nullptr;
  void HollowButtonClick();
  void DrainHolesClick();
  // After the models, their hollows or the selection changed: the toggle and the holes follow.
  void HollowsChanged();

  // Components without a place on screen.
  TOpenDialog* OpenDialog1 = nullptr;
  QTimer* Timer1 = nullptr;

  // Handlers; each is bound through the application's error report.
  void FormCreate(QObject* Sender);
  void SpeedButton4Click(QObject* Sender);
  void SpeedButton5Click(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void ResinBox1Click(QObject* Sender);
  void ResinBox2Click(QObject* Sender);
  void ResinBox1MouseMove(QObject* Sender, TShiftState Shift, float X, float Y);
  void ResinBox2MouseMove(QObject* Sender, TShiftState Shift, float X, float Y);
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button4Click(QObject* Sender);
  void ListBox1Click(QObject* Sender);
  void Button6Click(QObject* Sender);
  void Button10Click(QObject* Sender);
  void Button11Click(QObject* Sender);
  void Button7Click(QObject* Sender);  // Delete
  void ArrangeButtonClick(QObject* Sender);
  void LayFlatButtonClick(QObject* Sender);
  void SupportsButtonClick();
  void GenerateSupportsClick();
  void EditPointsClick();
  void ClearPointsClick();
  // Supports for these models under a progress dialog with Cancel; one undoable step.
  void GenerateSupportsFor(std::vector<int32_t> models);
  // Some model's structures are still being rebuilt after an edit of its points.
  bool SupportsPending() const;
  // Some model's structures could not be rebuilt after an edit of its points.
  bool SupportsBroken() const;
  void OrientButtonClick(QObject* Sender);
  void UndoCommand();
  void RedoCommand();
  void Viewport3D1MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, float X,
                            float Y);
  void Viewport3D1MouseMove(QObject* Sender, TShiftState Shift, float X, float Y);
  void Viewport3D1MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, float X,
                          float Y);
  void Viewport3D1MouseWheel(QObject* Sender, TShiftState Shift, int WheelDelta, bool& Handled);
  void Grid3D1MouseDown(QObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y,
                        TVector3D RayPos, TVector3D RayDir);
  void Grid3D1MouseMove(QObject* Sender, TShiftState Shift, float X, float Y, TVector3D RayPos,
                        TVector3D RayDir);
  void Grid3D1MouseUp(QObject* Sender, TMouseButton Button, TShiftState Shift, float X, float Y,
                      TVector3D RayPos, TVector3D RayDir);

  // Loads the files one after another under the progress ring, after any still waiting; while
  // an add runs they wait their turn. A file that fails is reported and the next one loads.
  void AddFiles(const std::vector<std::string>& files);
  // Writes every model and its placement to a 3MF file the user chooses.
  void SavePlate();

  void myOnMouseDown(float x, float y);
  void myOnMouseMove(TShiftState Shift, float X, float Y);
  void myOnMouseUp();

 protected:
  // Closing the main window ends the program, whatever other windows are open; a running load
  // stops first.
  void closeEvent(QCloseEvent* event) override;
  // A click anywhere in the object list, on a row or not, is the list's click.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Model files dropped on the window are added.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TPointF MousePoint;
  bool MouseDown = false;
  float MoveZoomFactor = 0;

  // Layout building, split by area.
  void BuildLeftPanel();
  void BuildToolbar(QWidget* parent);
  void BuildObjectList(QWidget* parent);
  void BuildPalette(QWidget* parent);
  void BuildProgressRing(QWidget* parent);
  void BuildViewport();
  void BuildMaterials();
  void BuildScene();
  void BuildSceneTexts();
  void BuildInspector();
  struct TInspectorGroup {
    const char* name;
    int y;
    QString title;
    QLineEdit** edits[3];
    const char* editNames[3];
  };
  void BuildInspectorGroup(QGroupBox*& box, const TInspectorGroup& g);
  void BuildToolPanel();
  void BuildComponents();
  void BindHandlers();
  void BuildExportCommand();
  void ShowPrintableArea();
  void BindSceneHandlers();
  void ShowMissingPlate(const std::string& fileName);
  // The plate's first mesh, or null when the plate came without meshes.
  TMesh* PlateMesh() const;
  // Takes back what a failed add appended, and puts the ring away.
  void DropFailedLoad(int32_t lengthBefore);
  void BuildFileCommands();
  void LoadPendingFiles();
  void AddFile(const std::string& fname);
  // The marker goes where the pick ray, given in the sender's frame, meets the grid's square.
  void PlaceMarker(QObject* sender, TVector3D rayPos, TVector3D rayDir);

  // An add runs, from its dialog to its last list row.
  bool adding_ = false;

  void BuildIslandsCheck();

  // The plate's edits (Main_1F_Plate.cpp).
  void BuildPlateCommands();
  void BindPlateKeys();
  // Tells the job rule about every job that reads the plate.
  void BuildPlateJobs();
  // Where a model a job held stands in the list now; -1 when it is off the plate.
  int32_t IndexOf(const tThreeDobj* model) const;
  // Sets a model's placement as one undoable step.
  void PlaceUndoably(int32_t i, const tModelTransform& after);
  // Sets a placement and shows it: meshes, the panel's labels, the estimate.
  void ShowPlacement(int32_t i, const tModelTransform& t);
  // Takes a model off the plate (list, row, scene) whole; PutObject puts it back at its index.
  tThreeDobjVector::tPtr TakeObject(int32_t i);
  void PutObject(int32_t i, tThreeDobjVector::tPtr obj);
  void RecordAdd(int32_t i);
  void ShowCount();
  void ScaleEdited(int axis);
  void LayFlatAt(QObject* sender, TVector3D rayPos, TVector3D rayDir);
  // The panel's rotation, scale and size values for the selected model.
  void ShowTurnAndSize();
  void ShowSizes();
  bool layingFlat_ = false;

  void BuildOverlapMarks();
  void MarkOverlaps();
  QTimer* overlapTimer_ = nullptr;

  // Supports (Main_1F_Supports.cpp).
  struct tSupportsSlot;
  // A model to support: its index, where it stands without supports, its placement.
  struct tSupportInput {
    std::shared_ptr<const tThreeDobj> model;  // held by the job while it reads the store
    tLayerObject placed;
    tModelTransform placement;
  };
  // Starts the generation job; raises std::system_error when no thread can be started.
  void StartGeneration(const std::vector<tSupportInput>& inputs, const tSupportSettings& settings,
                       double layerHeight);
  void BuildSupportCommands();
  void BindSupportCommands();
  // Each model's new supports; a model no longer on the plate is left out.
  void ApplyGenerated(const std::vector<std::pair<std::shared_ptr<const tThreeDobj>,
                                                  std::shared_ptr<const tModelSupports>>>& made);
  std::shared_ptr<tSupportsSlot> KeepSlot(std::shared_ptr<const tModelSupports> record);
  void SetSupports(int32_t i, std::shared_ptr<const tModelSupports> record);
  // The model a pressed mesh belongs to (model -1: none), and whether the mesh is the part
  // partOf gives for the model (its structures, its drain holes) rather than one of its own.
  struct tPressedModel {
    int32_t model = -1;
    bool onPart = false;
  };
  tPressedModel PressedModel(const TMesh* node,
                             const std::function<const TMesh*(const tThreeDobj&)>& partOf) const;
  void EditPointAt(QObject* sender, TVector3D rayPos, TVector3D rayDir);
  void ReplacePoints(int32_t i, std::vector<tSupportPoint> points);
  void RebuildStale();
  void ReplaceRecord(const std::shared_ptr<const tModelSupports>& from,
                     const std::shared_ptr<const tModelSupports>& to);
  void SyncSupportMeshes();
  void ShowSupportStats();
  // After any change of the models on the plate: structures, their figures, the estimate.
  void PlateChanged();
  bool RebuildFailed(const std::shared_ptr<const tModelSupports>& record) const;
  bool editingPoints_ = false;

  // Hollowing (Main_1F_Hollow.cpp).
  void BuildHollowCommands();
  void StartHollow(int32_t i);
  void ApplyHollow(const std::shared_ptr<const tThreeDobj>& model,
                   const std::shared_ptr<const tModelHollow>& record);
  // Sets a model's hollow (null: solid) as one undoable step.
  void ReplaceHollow(int32_t i, std::shared_ptr<const tModelHollow> after);
  void SetHollow(int32_t i, std::shared_ptr<const tModelHollow> record);
  void SyncHoleMeshes();
  void EditHoleAt(QObject* sender, TVector3D rayPos, TVector3D rayDir);
  // A mesh of plate-coordinate solids (supports, drain holes) under the plate's models, pressed
  // like the grid.
  TMesh* PlateStructureMesh(const tSTLtype& solids, TLightMaterialSource* material);
  bool editingHoles_ = false;
  std::map<const tModelHollow*, TMesh*> holeMeshes_;
  std::shared_ptr<const tModelSupports> rebuilding_;  // the record the running rebuild is for
  std::vector<std::weak_ptr<const tModelSupports>> failedRebuilds_;
  // A record's structures as drawn: its frusta as instances (holding every facet for presses)
  // and its pads as a mesh.
  struct tSupportNodes {
    TFrustumMesh* frusta = nullptr;
    TMesh* pads = nullptr;
  };
  tSupportNodes SupportNodes(const tModelSupports& record);
  std::map<const tModelSupports*, tSupportNodes> supportMeshes_;
  std::vector<std::weak_ptr<tSupportsSlot>> supportSlots_;
  std::deque<std::string> pendingFiles_;
  std::string lastFolder_;  // of the last file added, where the plate is saved
};

// A flat button named name, added to the end of the row of commands parent lays out.
QToolButton* CommandButton(QWidget* parent, const char* name, const QString& text,
                           const QString& tip);
// "Support resin: 5.97 ml before, 1.20 ml after", as Orient for printing says it.
QString SupportResinText(double beforeMl, double afterMl);

// The one main window, set when it is created.
extern TForm1* Form1;

// The inspector's numbers, between the selected object and its panel; only called while an
// object is selected. ValPX..ValPZ raise EConvertError for text that is not a number.
float ValPX();
float ValPY();
float ValPZ();
// Position, rotation (degrees) and scale (percent) of the panel; raises EConvertError for a
// field that is not a number, or a scale that is not above 0.
tModelTransform ValTransform();
void UpdatePX();
void UpdatePY();
void UpdatePZ();
void UpdateDX();
void UpdateDY();
void UpdateDZ();
