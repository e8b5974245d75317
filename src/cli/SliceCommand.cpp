#include "SliceCommand.h"

#include <oneapi/tbb/task_group.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "ExportError.h"
#include "ExportJob.h"
#include "LayerWriter.h"
#include "ModelOrientation.h"
#include "ModelTransform.h"
#include "PlateArrange.h"
#include "PlateExport.h"
#include "PrinterPresets.h"
#include "PrinterProfile.h"
#include "ProgressBar.h"
#include "Sl1Archive.h"
#include "SliceArgs.h"
#include "SliceHollow.h"
#include "StlReader.h"
#include "SupportMesh.h"
#include "SupportTree.h"
#include "Supports.h"
#include "WorkerPool.h"

namespace {

void Put(std::FILE* f, const std::string& text) {
  std::fputs(text.c_str(), f);
}

// Placed as the window places a model: as added or moved by Apply, then turned and scaled by
// Apply (its lowest point staying at its height), or set down by Level.
void Place(tThreeDobj& obj, const tSliceArgs& a) {
  if (a.move) {
    obj.px = (*a.move)[0];
    obj.py = (*a.move)[1];
    obj.pz = (*a.move)[2];
  }
  tModelTransform t = TransformOf(obj);
  if (a.rotate) t.rx = (*a.rotate)[0], t.ry = (*a.rotate)[1], t.rz = (*a.rotate)[2];
  if (a.scale) {
    t.sx = ScaleFromPercent((*a.scale)[0]);
    t.sy = ScaleFromPercent((*a.scale)[1]);
    t.sz = ScaleFromPercent((*a.scale)[2]);
  }
  StoreTransform(obj, KeepingLowestPoint(obj, t));
  if (a.level) StoreTransform(obj, Levelled(obj));
}

// Whether two paths name one file (a link or another spelling of the same path included), also
// when neither exists yet.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const auto pa = std::filesystem::weakly_canonical(a, ea);
  const auto pb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && pa == pb;
}

// Each file the command writes replaces whatever has its name: never one of the job's own
// inputs, nor the other file it writes.
void RefuseOutputOverInputs(const tSliceArgs& a, const std::string& profilePath) {
  const auto refuse = [&](const std::string& option, const std::string& written,
                          const std::string& what, const std::string& path) {
    if (SameFile(written, path)) {
      throw EUsageError(option + ": \"" + written + "\" is the same file as the " + what + " \"" +
                        path + "\"");
    }
  };
  const auto refuseInputs = [&](const std::string& option, const std::string& written) {
    for (const std::string& model : a.models) refuse(option, written, "model", model);
    if (!profilePath.empty()) refuse(option, written, "printer profile", profilePath);
  };
  refuseInputs("-o", a.output);
  if (a.supportsStl.empty()) return;
  refuseInputs("--supports-stl", a.supportsStl);
  refuse("--supports-stl", a.supportsStl, "archive", a.output);
}

bool Finite(const TPoint3D& p) {
  return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
}

bool HasFiniteFacet(const tSTLtype& s) {
  for (int32_t f = 0; f < s.size; ++f) {
    if (Finite(s.tri[f].a) && Finite(s.tri[f].b) && Finite(s.tri[f].c)) return true;
  }
  return false;
}

// The reader's messages that do not say which file they are about get its name in front.
void ReadModel(const std::string& path, tThreeDobj& obj) {
  try {
    ReadStl(path, obj, [](int32_t, int32_t) {});
  } catch (const EFOpenError&) {
    throw;
  } catch (const Exception& e) {
    if (e.Message().rfind("\"" + ExtractFileName(path) + "\"", 0) == 0) throw;
    throw EExportError("\"" + path + "\": " + e.Message());
  }
  if (obj.stltype.size <= 0) throw EExportError("\"" + path + "\" holds no facets");
  if (!HasFiniteFacet(obj.stltype))
    throw EExportError("\"" + path + "\" holds no facet with finite coordinates");
}

std::vector<std::unique_ptr<tThreeDobj>> ReadModels(const tSliceArgs& a) {
  std::vector<std::unique_ptr<tThreeDobj>> models;
  for (const std::string& path : a.models) {
    auto obj = std::make_unique<tThreeDobj>();
    ReadModel(path, *obj);
    Place(*obj, a);
    models.push_back(std::move(obj));
  }
  return models;
}

std::string Seconds(double s) {
  return FixedText(s, 2) + " s";
}

// Wall-clock times of the steps before the layers.
struct tSetupTimes {
  double readS = 0, indexS = 0;
};

double Since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The supports of every model, kept alive while the layers are made.
struct tPlateSupports {
  std::vector<tSupportResult> results;
  tSupportStats total;
  std::vector<tLayerSpeck> specks;  // of every model, left out of the layers
  double seconds = 0;
};

tSupportSettings SupportSettings(const tSliceArgs& a) {
  tSupportSettings s;
  s.pad = a.pad;
  if (a.elevation) s.elevationMm = *a.elevation;
  if (a.supportDensity) s.density = *a.supportDensity;
  return s;
}

// "Supports for "a.stl":", or "Supports for 3 models:" when they are made side by side.
std::string SupportsHeading(const tSliceArgs& a, size_t models) {
  if (models == 1) return "Supports for \"" + ExtractFileName(a.models[0]) + "\":\n";
  return "Supports for " + std::to_string(models) + " models:\n";
}

// Replaces each placed model by the model lifted onto its supports and adds the supports as
// objects of their own, sliced with the models. The models' supports are made side by side on
// the pool: one model's loops leave most of a many-core machine idle.
tPlateSupports AddSupports(const tSliceArgs& a, const tPrinterProfile& profile, int32_t threads,
                           std::vector<tLayerObject>& placed, std::FILE* err,
                           const std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  tPlateSupports plate;
  const tSupportSettings settings = SupportSettings(a);
  const tPrinterFrame frame = PrinterFrame(profile);
  const size_t models = placed.size();
  Put(err, SupportsHeading(a, models));
  TProgressBar bar(err, ::isatty(::fileno(err)) == 1);
  // The bar counts the layers of every model; one not yet begun counts as the others do.
  std::mutex progress;
  std::vector<std::pair<int64_t, int64_t>> shares(models, {0, 0});
  const auto report = [&](size_t m, int32_t done, int32_t total) {
    const std::lock_guard lock(progress);
    shares[m] = {done, total};
    int64_t sumDone = 0, sumTotal = 0, begun = 0;
    for (const auto& [d, t] : shares) {
      if (t == 0) continue;
      sumDone += d;
      sumTotal += t;
      ++begun;
    }
    if (begun == 0) return;
    sumTotal += sumTotal / begun * (static_cast<int64_t>(models) - begun);
    bar.Update(static_cast<int32_t>(std::min(sumDone, sumTotal)), static_cast<int32_t>(sumTotal));
  };
  std::vector<std::optional<tSupportResult>> results(models);
  tbb::task_group group;
  for (size_t m = 0; m < models; ++m) {
    group.run([&, m] {
      results[m] = GenerateSupports(
          placed[m], settings, profile.layerHeightMm, threads,
          [&, m](int32_t done, int32_t total) { report(m, done, total); }, cancel, &frame);
    });
  }
  group.wait();  // rethrows the first failure, a cancel among them
  bar.Finish();
  for (size_t m = 0; m < models; ++m) {
    tSupportResult& r = *results[m];
    const std::string specks = SpeckWarning("\"" + ExtractFileName(a.models[m]) + "\"", r.specks);
    if (!specks.empty()) Put(err, "rq7-slice: warning: " + specks + "\n");
    plate.specks.insert(plate.specks.end(), r.specks.begin(), r.specks.end());
    placed[m] = r.model;
    placed.push_back(r.SupportObject());
    plate.total.points += r.stats.points;
    plate.total.columns += r.stats.columns;
    plate.total.onModel += r.stats.onModel;
    plate.total.resinMl += r.stats.resinMl;
    plate.results.push_back(std::move(r));
  }
  plate.seconds = Since(start);
  return plate;
}

// Turns each model to the side that needs the least support and says what that saved. The
// turn goes on top of --rotate; the middle of the box stays and so does the height of the
// lowest point.
void OrientModels(const tSliceArgs& a, const tPrinterProfile& profile, int32_t threads,
                  std::vector<std::unique_ptr<tThreeDobj>>& models, std::FILE* out, std::FILE* err,
                  const std::atomic<bool>* cancel) {
  const tSupportSettings settings = SupportSettings(a);
  for (size_t m = 0; m < models.size(); ++m) {
    tThreeDobj& obj = *models[m];
    Put(err, "Orientation of \"" + ExtractFileName(a.models[m]) + "\":\n");
    TProgressBar bar(err, ::isatty(::fileno(err)) == 1);
    const double lowest = obj.pz - Levelled(obj).pz;
    const tModelOrientation o = OrientForPrinting(
        obj, settings, profile.layerHeightMm, threads,
        [&](int32_t done, int32_t total) { bar.Update(done, total); }, cancel);
    bar.Finish();
    const std::string up = "up is (" + FixedText(o.up[0], 3) + ", " + FixedText(o.up[1], 3) + ", " +
                           FixedText(o.up[2], 3) + ")";
    const std::string name = "Orientation of \"" + ExtractFileName(a.models[m]) + "\": ";
    if (o.kept) {
      Put(out, name + "kept as it stands, " + up + "; support resin " +
                   FixedText(o.resinBeforeMl, 2) + " ml, no side tried needs less\n");
      continue;
    }
    StoreTransform(obj, o.placement);
    obj.pz = static_cast<float>(o.placement.pz + lowest);
    Put(out, name + up + "; support resin " + FixedText(o.resinBeforeMl, 2) + " ml before, " +
                 FixedText(o.resinAfterMl, 2) + " ml after\n");
  }
}

// One STL file of every model's supports.
void WriteSupportsStl(const std::string& path, const tPlateSupports& plate) {
  tSTLtype all;
  int32_t n = 0;
  for (const tSupportResult& r : plate.results) n += r.mesh->size;
  all.tri.SetLength(n);
  all.normals.SetLength(n);
  all.size = n;
  int32_t k = 0;
  for (const tSupportResult& r : plate.results) {
    for (int32_t f = 0; f < r.mesh->size; ++f, ++k) {
      all.tri[k] = r.mesh->tri[f];
      all.normals[k] = r.mesh->normals[f];
    }
  }
  WriteStlFile(path, all);
}

// Said once the supports stand under the models: a model they lift is judged where it prints,
// and supports reaching past the plate's edges are named too.
void WarnClippedParts(const tSliceArgs& a, const std::vector<std::unique_ptr<tThreeDobj>>& models,
                      const std::vector<tLayerObject>& placed, const tPrinterFrame& frame,
                      std::FILE* err) {
  const auto warn = [&](const std::string& what, const tBox3& box) {
    for (const std::string& part : ClippedParts(box, frame))
      Put(err, "rq7-slice: warning: " + what + part + "; that part is left out\n");
  };
  for (size_t m = 0; m < models.size(); ++m) {
    if (models[m]->stltype.size <= 0) continue;
    tBox3 box = PlateBounds(*models[m]);
    const double lift = placed[m].dz - PlaceOnPlate(*models[m]).dz;
    box.zmin += lift, box.zmax += lift;
    const std::string name = "\"" + ExtractFileName(a.models[m]) + "\"";
    warn(name + " reaches ", box);
    // The supports follow the models, one object each.
    const size_t s = models.size() + m;
    if (s < placed.size()) warn("the supports of " + name + " reach ", PlacedBox(placed[s]));
  }
}

void ReportSupports(std::FILE* out, const tPlateSupports& plate, bool pad) {
  const tSupportStats& t = plate.total;
  Put(out, "Supports: " + std::to_string(t.points) + " points, " + std::to_string(t.columns) +
               " columns on the " + (pad ? "pad, " : "plate, ") + std::to_string(t.onModel) +
               " on the model; support resin " + FixedText(t.resinMl, 2) + " ml\n");
}

std::vector<const tThreeDobj*> Models(const std::vector<std::unique_ptr<tThreeDobj>>& models) {
  std::vector<const tThreeDobj*> out;
  for (const auto& obj : models) out.push_back(obj.get());
  return out;
}

// Arrange as the window's button does; a model that finds no room is named and left beside the
// plate, where the off-plate check leaves it out.
void ArrangeOnPlate(const tSliceArgs& a, const tPrinterFrame& frame,
                    std::vector<std::unique_ptr<tThreeDobj>>& models, std::FILE* err) {
  const double reach = a.supports ? SupportReachMm(SupportSettings(a)) : 0;
  const std::vector<tArrangeSpot> spots = ArrangeModels(
      Models(models), PlacedPlateArea(frame.plateWidthMm, frame.plateHeightMm), reach);
  for (size_t m = 0; m < models.size(); ++m) {
    models[m]->px = static_cast<float>(spots[m].dx);
    models[m]->py = static_cast<float>(spots[m].dy);
    if (!spots[m].fits)
      Put(err, "rq7-slice: warning: no room on the plate for \"" + ExtractFileName(a.models[m]) +
                   "\"\n");
  }
}

// Models whose footprints overlap print as one piece: say which.
void WarnOverlaps(const tSliceArgs& a, const std::vector<std::unique_ptr<tThreeDobj>>& models,
                  std::FILE* err) {
  for (const auto& [first, second] : OverlappingModels(Models(models))) {
    Put(err, "rq7-slice: warning: \"" + ExtractFileName(a.models[first]) + "\" and \"" +
                 ExtractFileName(a.models[second]) +
                 "\" overlap on the plate and print as one piece (--arrange sets them apart)\n");
  }
}

void Report(std::FILE* out, const tExportResult& r, const tPrinterProfile& p,
            const tSetupTimes* times) {
  Put(out, "Layers: " + std::to_string(r.layers) + " of " + NumberText(p.layerHeightMm) + " mm\n");
  Put(out, "Print time: " + DurationText(r.estimate.printTimeS) + "\n");
  Put(out, "Resin: " + FixedText(r.estimate.resinMl, 2) + " ml\n");
  const tRepairCounts& f = r.totals.repairs;
  Put(out, "Repairs: " + std::to_string(f.closedChains) + " gaps closed, " +
               std::to_string(f.droppedChains) + " open chains dropped, " +
               std::to_string(f.flippedFacets) + " facets flipped, " +
               std::to_string(f.droppedSegments) + " segments dropped\n");
  if (times != nullptr) {
    Put(out, "Timings: slicing " + Seconds(r.totals.sliceS) + ", rasterising " +
                 Seconds(r.totals.rasterS) + ", encoding " + Seconds(r.totals.encodeS) +
                 " (processor time over " + std::to_string(r.totals.threads) +
                 " threads); wall clock: reading " + Seconds(times->readS) + ", height index " +
                 Seconds(times->indexS) + ", layers " + Seconds(r.wallS) + "\n");
  }
}

std::vector<std::string> PresetFolders() {
  return {ShippedPrinterFolder(), UserPrinterFolder()};
}

// One line per preset: its name, the format of its files and its file.
int ListPrinters(std::FILE* out, std::FILE* err) {
  std::vector<std::string> problems;
  for (const tPrinterPreset& p : ListPrinterPresets(PresetFolders(), &problems))
    Put(out, p.name + "\t" + FileFormatName(p.format) + "\t" + p.path + "\n");
  for (const std::string& why : problems) Put(err, "rq7-slice: warning: " + why + "\n");
  return 0;
}

int Slice(const tSliceArgs& a, std::FILE* out, std::FILE* err, const std::atomic<bool>* cancel) {
  // A preset is found by name; the archive never goes over a profile file given by path.
  const std::string profilePath = !a.printer.empty()  ? std::string()
                                  : a.profile.empty() ? DefaultProfilePath()
                                                      : a.profile;
  RefuseOutputOverInputs(a, profilePath);
  LimitPoolWorkers(a.threads);  // every loop of the process keeps to --threads
  tPrinterProfile profile = !a.printer.empty() ? LoadPrinterPreset(a.printer, PresetFolders())
                                               : LoadPrinterProfile(profilePath);
  if (a.layerHeight) profile.layerHeightMm = *a.layerHeight;
  if (const std::string problem = FileFormatProblem(a.output, profile); !problem.empty())
    throw EUsageError("-o: " + problem);
  tSetupTimes times;
  auto step = std::chrono::steady_clock::now();
  auto models = ReadModels(a);
  times.readS = Since(step);
  const int32_t threads = WorkerThreads(a.threads);
  if (a.orient) {
    OrientModels(a, profile, threads, models, out, err, cancel);
    if (a.level)
      for (auto& obj : models) StoreTransform(*obj, Levelled(*obj));
  }
  const tPrinterFrame frame = PrinterFrame(profile);
  if (a.arrange) ArrangeOnPlate(a, frame, models, err);
  WarnOverlaps(a, models, err);
  std::vector<tLayerObject> placed;
  for (const auto& obj : models) placed.push_back(PlaceOnPlate(*obj));
  tPlateSupports supports;
  if (a.supports) supports = AddSupports(a, profile, threads, placed, err, cancel);
  WarnClippedParts(a, models, placed, frame, err);
  tPlateHollows hollows;
  if (a.hollow) hollows = HollowModels(a, threads, placed, err, cancel);
  tPlateJob job;
  job.profile = profile;
  job.archivePath = a.output;
  job.pngDir = a.pngDir;
  job.threads = a.threads;
  job.specks = supports.specks;
  tExportResult r;
  {
    TProgressBar bar(err, ::isatty(::fileno(err)) == 1);  // ended however the export ends
    r = ExportPlate(
        placed, job, [&](int32_t done, int32_t total) { bar.Update(done, total); }, cancel,
        &times.indexS);
  }
  // After the layers, so the export has the first pick of the threads.
  for (const std::string& w :
       TrapWarnings(CheckResinTraps(placed, profile.layerHeightMm, threads, {}, cancel)))
    Put(err, "rq7-slice: warning: " + w + "\n");
  if (!a.supportsStl.empty()) WriteSupportsStl(a.supportsStl, supports);
  Report(out, r, profile, a.timings ? &times : nullptr);
  if (a.supports) ReportSupports(out, supports, a.pad);
  if (a.supports && a.timings) Put(out, "Supports took " + Seconds(supports.seconds) + "\n");
  Put(out, HollowReport(a, hollows));
  if (a.hollow && a.timings) Put(out, "Hollowing took " + Seconds(hollows.seconds) + "\n");
  return 0;
}

// The report and the usage text go to standard output; one that cannot take them (a full disk)
// fails the command, said on the error stream. They are short enough to be written by the flush.
int CheckWritten(std::FILE* out, std::FILE* err, int status) {
  errno = 0;
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return status;
  const int error = errno != 0 ? errno : EIO;
  Put(err,
      std::string("rq7-slice: Cannot write to standard output: ") + std::strerror(error) + "\n");
  return status == 0 ? 1 : status;
}

int SliceOrExplain(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                   const std::atomic<bool>* cancel) {
  try {
    const tSliceArgs a = ParseSliceArgs(args);
    if (a.help) {
      Put(out, kSliceUsage);
      return 0;
    }
    if (a.listPrinters) return ListPrinters(out, err);
    return Slice(a, out, err, cancel);
  } catch (const EUsageError& e) {
    Put(err, "rq7-slice: " + e.Message() + "\n" + kSliceUsage);
    return 2;
  } catch (const EExportCancelled& e) {
    Put(err, "rq7-slice: " + e.Message() + "\n");
    return kSliceCancelled;
  } catch (const ESupportCancelled& e) {
    Put(err, "rq7-slice: " + e.Message() + "\n");
    return kSliceCancelled;
  } catch (const EHollowCancelled& e) {
    Put(err, "rq7-slice: " + e.Message() + "\n");
    return kSliceCancelled;
  } catch (const std::exception& e) {
    Put(err, "rq7-slice: " + std::string(e.what()) + "\n");
    return 1;
  }
}

}  // namespace

int RunSlice(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
             const std::atomic<bool>* cancel) {
  return CheckWritten(out, err, SliceOrExplain(args, out, err, cancel));
}
