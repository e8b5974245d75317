#pragma once
// The islands check of the models on the plate, and then the resin traps and suction cups of
// the whole plate (ResinTraps.h), on a thread of its own at the lower priority of the window's
// workers. The islands come first, delivered alone, so their marks follow a move at once; the
// traps follow in a second answer to the same request. Each request names every model's facets,
// placement and supports; only the newest request's answer is delivered, and a newer request stops
// the one under way.
//
// The check reads copies of the models' facets, taken on the worker (StoreCopy.h) and kept by
// where the window's store lies, so a turn or scale copies nothing again. A model only moved
// across the plate (its supports along with it) is not checked again: its last report is moved
// with it, which keeps the marks on a dragged model at once.
//
// While a copy runs the worker reads the window's stores: whatever frees or changes a store
// calls ReleaseStores() first, as for the layer preview; the destructor waits likewise.

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "IslandCheck.h"
#include "LayerSlicer.h"
#include "ModelHollow.h"
#include "ModelSupports.h"
#include "PrinterFrame.h"
#include "ResinTraps.h"
#include "StoreCopy.h"

// One model as the window has it now; nothing of it is read from the window later but its
// facets, through the source, and the model is held until the check is done with it.
struct tIslandModel {
  std::shared_ptr<const tThreeDobj> model;
  tStoreSource source;
  tLayerObject placed;  // where it stands (its store is set on the worker)
  std::shared_ptr<const tModelSupports> supports;  // while it stands on them
  tLayerObject supportObject;                      // their placement, while used
  std::shared_ptr<const tModelHollow> hollow;      // held for the cavity and holes
  std::vector<tLayerObject> removed;               // what the hollow takes out, as it stands
};

// Every model's report in plate coordinates, and the sums.
struct tIslandPlate {
  int64_t islands = 0, reaches = 0;
  std::vector<tIslandMark> marks;  // at most kMaxIslandMarks
  QString error;                   // why the check could not run, if it could not
  bool trapsChecked = false;       // the second answer: the traps below are the plate's
  std::vector<tResinTrap> traps;
};

class TIslandWorker : public QObject {
  Q_OBJECT
 public:
  // threads: for each model's check.
  explicit TIslandWorker(int32_t threads, QObject* parent = nullptr);
  ~TIslandWorker() override;  // stops the check and waits for the thread
  TIslandWorker(const TIslandWorker&) = delete;
  TIslandWorker& operator=(const TIslandWorker&) = delete;

  // frame: the printer's pixels, at which the grid's reaches are confirmed.
  void Request(std::vector<tIslandModel> models, double layerHeight, const tPrinterFrame& frame);
  // Stops a running copy and waits for it; copies are matched afresh from then on. The request
  // waiting or under way is dropped: ask again once the store has changed.
  void ReleaseStores();
  // The newest answer delivered (null before the first).
  const std::shared_ptr<const tIslandPlate>& Latest() const { return latest_; }
  // Models checked in full (not only moved) since creation.
  int64_t ModelsChecked() const { return checked_.load(); }

 signals:
  // On the owner's thread, after Latest() took the answer to the newest request.
  void Ready();

 private:
  struct tJob {
    uint64_t id = 0;
    std::vector<tIslandModel> models;
    double layerHeight = 0;
    tPrinterFrame frame;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::vector<std::shared_ptr<const tSTLtype>> stores;  // the copies the check read
  };
  // What a model's last report was worked out for, its placement across the plate aside.
  struct tKey {
    std::shared_ptr<const tSTLtype> store;
    double turn[3][3];
    double dz;
    std::shared_ptr<const tModelSupports> supports;
    double sdx, sdy, sdz;  // the supports' offsets from the model's
    double layerHeight;
    bool operator==(const tKey& o) const;
  };
  struct tKept {
    tKey key;
    tIslandReport report;  // the model at dx = dy = 0
    // Its objects at dx = dy = 0, kept while the report has reaches to confirm at each move.
    std::shared_ptr<const TLayerSlicer> slicer;
  };

  void Loop();
  bool Copy(tJob& job, std::vector<std::shared_ptr<const tSTLtype>>& stores);
  std::shared_ptr<const tIslandPlate> Run(tJob& job);
  tIslandReport Check(const tIslandModel& m, const std::shared_ptr<const tSTLtype>& store,
                      const tJob& job);
  void KeepFewSlicers();
  std::shared_ptr<const tIslandPlate> Traps(const tJob& job, const tIslandPlate& islands) const;
  void Deliver(uint64_t id, std::shared_ptr<const tIslandPlate> plate);
  void Post(uint64_t id, std::shared_ptr<const tIslandPlate> plate);

  int32_t threads_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<tJob> pending_;
  std::shared_ptr<std::atomic<bool>> running_;  // the cancel of the job under way
  bool reading_ = false;                        // the worker copies the window's stores
  bool forget_ = false;                         // the copies' sources may be gone
  bool stop_ = false;
  // The worker's own, between jobs.
  std::vector<std::pair<const void*, std::shared_ptr<const tSTLtype>>> copies_;
  std::vector<tKept> kept_;
  std::atomic<int64_t> checked_{0};
  // Touched on the owner's thread only.
  uint64_t newest_ = 0;
  std::shared_ptr<const tIslandPlate> latest_;
  std::thread thread_;
};
