#include "SliceCommand.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "ExportError.h"
#include "ExportJob.h"
#include "PlateExport.h"
#include "PrinterPresets.h"
#include "PrinterProfile.h"
#include "ProgressBar.h"
#include "Sl1Archive.h"
#include "SliceArgs.h"
#include "StlReader.h"

namespace {

void Put(std::FILE* f, const std::string& text) {
  std::fputs(text.c_str(), f);
}

// Placed as the window places a model: as added, set down by Level, or moved by Apply.
void Place(tThreeDobj& obj, const tSliceArgs& a) {
  if (a.level) {
    obj.px = obj.py = 0;
    obj.pz = static_cast<float>(0.0 - static_cast<double>(obj.zmin));
  } else if (a.move) {
    obj.px = (*a.move)[0];
    obj.py = (*a.move)[1];
    obj.pz = (*a.move)[2];
  }
}

std::vector<std::unique_ptr<tThreeDobj>> ReadModels(const tSliceArgs& a) {
  std::vector<std::unique_ptr<tThreeDobj>> models;
  for (const std::string& path : a.models) {
    auto obj = std::make_unique<tThreeDobj>();
    ReadStl(path, *obj, [](int32_t, int32_t) {});
    if (obj->stltype.size <= 0) throw EExportError("\"" + path + "\" holds no facets");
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

void Report(std::FILE* out, const tExportResult& r, const tPrinterProfile& p,
            const tSetupTimes* times, int32_t threads) {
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
                 " (processor time over " + std::to_string(threads) +
                 " threads); wall clock: reading " + Seconds(times->readS) + ", height index " +
                 Seconds(times->indexS) + ", layers " + Seconds(r.wallS) + "\n");
  }
}

std::vector<std::string> PresetFolders() {
  return {ShippedPrinterFolder(), UserPrinterFolder()};
}

// One line per preset: its name and its file.
int ListPrinters(std::FILE* out, std::FILE* err) {
  std::vector<std::string> problems;
  for (const tPrinterPreset& p : ListPrinterPresets(PresetFolders(), &problems))
    Put(out, p.name + "\t" + p.path + "\n");
  for (const std::string& why : problems) Put(err, "rq7-slice: warning: " + why + "\n");
  return 0;
}

int Slice(const tSliceArgs& a, std::FILE* out, std::FILE* err, const std::atomic<bool>* cancel) {
  tPrinterProfile profile =
      !a.printer.empty() ? LoadPrinterPreset(a.printer, PresetFolders())
                         : LoadPrinterProfile(a.profile.empty() ? DefaultProfilePath() : a.profile);
  if (a.layerHeight) profile.layerHeightMm = *a.layerHeight;
  tSetupTimes times;
  auto step = std::chrono::steady_clock::now();
  const auto models = ReadModels(a);
  times.readS = Since(step);
  const tPrinterFrame frame = PrinterFrame(profile);
  std::vector<tLayerObject> placed;
  for (size_t m = 0; m < models.size(); ++m) {
    placed.push_back(PlaceOnPlate(*models[m]));
    for (const std::string& part : ClippedParts(*models[m], placed.back(), frame)) {
      Put(err, "rq7-slice: warning: \"" + ExtractFileName(a.models[m]) + "\" reaches " + part +
                   "; that part is left out\n");
    }
  }
  tPlateJob job;
  job.profile = profile;
  job.archivePath = a.output;
  job.pngDir = a.pngDir;
  job.threads = a.threads > 0
                    ? a.threads
                    : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  TProgressBar bar(err, ::isatty(::fileno(err)) == 1);
  const tExportResult r = ExportPlate(
      placed, job, [&](int32_t done, int32_t total) { bar.Update(done, total); }, cancel,
      &times.indexS);
  bar.Finish();
  Report(out, r, profile, a.timings ? &times : nullptr, job.threads);
  return 0;
}

}  // namespace

int RunSlice(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
             const std::atomic<bool>* cancel) {
  tSliceArgs a;
  try {
    a = ParseSliceArgs(args);
  } catch (const EUsageError& e) {
    Put(err, "rq7-slice: " + e.Message() + "\n" + kSliceUsage);
    return 2;
  }
  if (a.help) {
    Put(out, kSliceUsage);
    return 0;
  }
  try {
    if (a.listPrinters) return ListPrinters(out, err);
    return Slice(a, out, err, cancel);
  } catch (const EExportCancelled& e) {
    Put(err, "\nrq7-slice: " + e.Message() + "\n");
    return 130;
  } catch (const std::exception& e) {
    Put(err, "rq7-slice: " + std::string(e.what()) + "\n");
    return 1;
  }
}
