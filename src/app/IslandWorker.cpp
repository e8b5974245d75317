/*
 * Checks the plate for islands, unheld reaches and resin traps on a thread of its own. Request()
 * leaves a job in pending_, replacing one still waiting; Loop() takes it, copies the models'
 * facets, posts the islands and then, from the same job, the traps. Answers go back through Qt's
 * queue to the owner's thread, where Deliver() drops those that are not for the newest request.
 * The mutex guards the hand-over between the threads; copies_ and kept_ belong to the worker
 * thread and carry facets and reports from one job to the next.
 */
#include "IslandWorker.h"

#include <algorithm>

#include "SupportSettings.h"
#include "rtl/SysUtils.h"

namespace {

// Reports kept for models no longer asked about, at most: enough for a few undo steps.
constexpr size_t kKeptSpare = 16;
// Slicers kept for confirming reaches after a move, at most.
constexpr size_t kKeptSlicers = 4;

}  // namespace

bool TIslandWorker::tKey::operator==(const tKey& o) const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (turn[i][j] != o.turn[i][j]) return false;
  return store == o.store && dz == o.dz && supports == o.supports && sdx == o.sdx && sdy == o.sdy &&
         sdz == o.sdz && layerHeight == o.layerHeight;
}

TIslandWorker::TIslandWorker(int32_t threads, QObject* parent)
    : QObject(parent), threads_(threads), thread_([this] { Loop(); }) {}

TIslandWorker::~TIslandWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    pending_.reset();
    if (running_) running_->store(true);
  }
  wake_.notify_one();
  thread_.join();
}

void TIslandWorker::Request(std::vector<tIslandModel> models, double layerHeight,
                            const tPrinterFrame& frame) {
  {
    const std::lock_guard lock(mutex_);
    pending_ = tJob{++newest_,
                    std::move(models),
                    layerHeight,
                    frame,
                    std::make_shared<std::atomic<bool>>(false),
                    {}};
    // Its answer would be dropped.
    if (running_) running_->store(true);
  }
  wake_.notify_one();
}

void TIslandWorker::ReleaseStores() {
  std::unique_lock lock(mutex_);
  pending_.reset();
  if (running_) running_->store(true);
  // The worker thread uses copies_ and kept_ without the lock, so they cannot be cleared here;
  // Loop() does it before its next job.
  forget_ = true;
  // reading_ falls once the facets are copied, so this waits for the copying and not for the whole
  // check.
  idle_.wait(lock, [this] { return !reading_; });
}

void TIslandWorker::Loop() {
  RunInBackground();
  for (;;) {
    tJob job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
      if (stop_) return;
      job = std::move(*pending_);
      pending_.reset();
      running_ = job.cancel;
      if (forget_) {
        copies_.clear();
        kept_.clear();
        forget_ = false;
      }
      reading_ = true;
    }
    std::shared_ptr<const tIslandPlate> plate;
    try {
      plate = Run(job);
    } catch (const ESupportCancelled&) {
    } catch (const std::exception& e) {
      auto failed = std::make_shared<tIslandPlate>();
      failed->error = QString::fromUtf8(e.what());
      plate = std::move(failed);
    }
    {
      const std::lock_guard lock(mutex_);
      running_.reset();
      // Cleared here as well because Run() may have thrown before clearing it, and ReleaseStores()
      // would then wait for ever.
      reading_ = false;
    }
    idle_.notify_all();
    if (!plate || job.cancel->load()) continue;
    Post(job.id, plate);
    if (!plate->error.isEmpty()) continue;
    try {
      Post(job.id, Traps(job, *plate));
    } catch (const ESupportCancelled&) {
    } catch (const std::exception& e) {
      auto failed = std::make_shared<tIslandPlate>(*plate);
      failed->error = QString::fromUtf8(e.what());
      Post(job.id, std::move(failed));
    }
  }
}

// Queued to the owner's thread; dropped there when the object is gone.
void TIslandWorker::Post(uint64_t id, std::shared_ptr<const tIslandPlate> plate) {
  QMetaObject::invokeMethod(
      this, [this, id, plate] { Deliver(id, plate); }, Qt::QueuedConnection);
}

// The whole plate as it prints: every model where it stands, its supports and its hollow.
std::shared_ptr<const tIslandPlate> TIslandWorker::Traps(const tJob& job,
                                                         const tIslandPlate& islands) const {
  std::vector<tLayerObject> objects;
  for (size_t i = 0; i < job.models.size(); ++i) {
    const tIslandModel& m = job.models[i];
    tLayerObject model = m.placed;
    model.store = job.stores[i].get();
    objects.push_back(model);
    if (m.supports && m.supportObject.store != nullptr) objects.push_back(m.supportObject);
    objects.insert(objects.end(), m.removed.begin(), m.removed.end());
  }
  // The islands' answer has already been posted and may be in use on the owner's thread, so the
  // traps go into a copy of it.
  auto plate = std::make_shared<tIslandPlate>(islands);
  plate->traps = CheckResinTraps(objects, job.layerHeight, threads_, {}, job.cancel.get()).traps;
  plate->trapsChecked = true;
  return plate;
}

// Each model's facets: a copy kept from an earlier job, or a new one. False when stopped.
bool TIslandWorker::Copy(tJob& job, std::vector<std::shared_ptr<const tSTLtype>>& stores) {
  std::vector<std::pair<const void*, std::shared_ptr<const tSTLtype>>> used;
  for (const tIslandModel& m : job.models) {
    std::shared_ptr<const tSTLtype> store;
    // The address alone is no proof, since other facets can come to sit at the same place, so
    // SameFacets() must agree as well. Handing back the same copy matters: Check() recognises a
    // model by its store pointer.
    for (const auto& [data, copy] : copies_)
      if (data == m.source.tri && SameFacets(m.source, *copy)) store = copy;
    if (!store) store = SharedCopy(m.source, *job.cancel);
    if (!store) return false;
    used.emplace_back(m.source.tri, store);
    stores.push_back(std::move(store));
  }
  copies_ = std::move(used);
  return true;
}

std::shared_ptr<const tIslandPlate> TIslandWorker::Run(tJob& job) {
  std::vector<std::shared_ptr<const tSTLtype>> stores;
  const bool copied = Copy(job, stores);
  {
    const std::lock_guard lock(mutex_);
    reading_ = false;
  }
  idle_.notify_all();
  if (!copied) return nullptr;
  job.stores = stores;
  auto plate = std::make_shared<tIslandPlate>();
  for (size_t i = 0; i < job.models.size(); ++i) {
    tIslandReport r = Check(job.models[i], stores[i], job);
    plate->islands += r.islands;
    plate->reaches += r.reaches;
    // The counts above include marks that find no room: with 10 places left, a model with 30 marks
    // adds its first 10.
    const size_t room = kMaxIslandMarks - plate->marks.size();
    plate->marks.insert(plate->marks.end(), r.marks.begin(),
                        r.marks.begin() + std::ptrdiff_t(std::min(room, r.marks.size())));
  }
  // With 2 models up to 18 reports stay. Check() puts those of the present job at the end, so
  // dropping from the front spares them.
  if (kept_.size() > job.models.size() + kKeptSpare)
    kept_.erase(kept_.begin(), kept_.end() - std::ptrdiff_t(job.models.size() + kKeptSpare));
  return plate;
}

// The model's report at where it stands: its last one moved along when only its place on the
// plate changed, else the check run again with the model at the plate's origin.
tIslandReport TIslandWorker::Check(const tIslandModel& m,
                                   const std::shared_ptr<const tSTLtype>& store, const tJob& job) {
  tLayerObject model = m.placed;
  model.store = store.get();
  const double dx = model.dx, dy = model.dy;
  tKey key{store, {}, model.dz, m.supports, 0, 0, 0, job.layerHeight};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) key.turn[i][j] = model.turn[i][j];
  std::vector<tLayerObject> objects;
  // Checked at the plate's origin so that the report holds wherever the model is moved; dz stays,
  // because height decides where the layers cut.
  model.dx = model.dy = 0;
  objects.push_back(model);
  if (m.supports && m.supportObject.store != nullptr) {
    // Supports are placed relative to the model: a model at 30 with supports at 32 gives 2, and
    // still 2 after they move to 50 and 52, so the kept report is found again.
    key.sdx = m.supportObject.dx - dx;
    key.sdy = m.supportObject.dy - dy;
    key.sdz = m.supportObject.dz;
    tLayerObject s = m.supportObject;
    s.dx = key.sdx, s.dy = key.sdy;
    objects.push_back(s);
  }
  auto kept =
      std::find_if(kept_.begin(), kept_.end(), [&](const tKept& k) { return k.key == key; });
  if (kept != kept_.end()) {
    // The newest last, so the spares dropped are the oldest.
    std::rotate(kept, kept + 1, kept_.end());
    const tIslandReport& r = kept_.back().report;
    // KeepFewSlicers() may have dropped the slicer, yet confirming the reaches needs one, so it is
    // built again.
    if (!kept_.back().slicer && r.reaches > 0 && r.reaches <= kConfirmedReaches) {
      auto slicer = std::make_shared<const TLayerSlicer>(objects, job.cancel.get());
      if (job.cancel->load()) throw ESupportCancelled();  // it would cut nothing
      kept_.back().slicer = std::move(slicer);
      KeepFewSlicers();
    }
  } else {
    auto slicer = std::make_shared<const TLayerSlicer>(objects, job.cancel.get());
    tIslandReport r =
        CheckIslands(*slicer, PlateCellFrame(objects), job.layerHeight, threads_, job.cancel.get());
    ++checked_;
    if (r.reaches == 0 || r.reaches > kConfirmedReaches) slicer.reset();
    kept_.push_back({key, std::move(r), std::move(slicer)});
    KeepFewSlicers();
  }
  // A copy, so the kept report stays at the origin. Confirming runs again for each place, as its
  // result depends on dx, dy and the printer's frame.
  tIslandReport r = kept_.back().report;
  ShiftIslandReport(r, dx, dy);
  if (kept_.back().slicer)
    ConfirmReachesAtPixels(*kept_.back().slicer, dx, dy, job.frame, job.layerHeight, r);
  return r;
}

// A slicer holds its model's height index: only the newest few are kept.
void TIslandWorker::KeepFewSlicers() {
  // Counted from the newest end; an older entry loses its slicer but keeps its report.
  size_t slicers = 0;
  for (auto k = kept_.rbegin(); k != kept_.rend(); ++k)
    if (k->slicer && ++slicers > kKeptSlicers) k->slicer.reset();
}

void TIslandWorker::Deliver(uint64_t id, std::shared_ptr<const tIslandPlate> plate) {
  // An answer to request 6 still in the queue when request 7 is made is dropped here.
  if (id != newest_) return;
  latest_ = std::move(plate);
  emit Ready();
}
