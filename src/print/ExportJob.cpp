/*
 * Runs one export: takes finished layers in order from the pipeline and passes them to the
 * printer's file, a PNG folder or both. With a file target the writer is handed takeLayer and
 * finish as callbacks; without one, ExportLayers calls them itself in the same order. The totals,
 * and so the estimate, come after the last layer. PNG files stay only if Keep is reached, since
 * TPngFolder removes them when an exception unwinds the export.
 */
#include "ExportJob.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "ExportError.h"
#include "LayerPng.h"
#include "LayerWriter.h"
#include "rtl/SafeFile.h"
#include "Sl1Archive.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kMaxLayers = kMaxArchiveLayers;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The PNG files of one export in a folder; removed again unless the export finishes.
class TPngFolder {
 public:
  explicit TPngFolder(const std::string& dir) : dir_(dir) {
    std::error_code ec;
    if (!fs::is_directory(dir_, ec)) {
      // Remembers whether the folder is this export's own, so one that was there before is not
      // removed.
      madeDir_ = fs::create_directories(dir_, ec);
      if (ec || !fs::is_directory(dir_, ec))
        throw EExportError("Cannot make the folder \"" + dir + "\": " + ec.message());
    }
  }
  ~TPngFolder() {
    if (kept_) return;
    // The removals report through ec instead of throwing, as this may run while another exception
    // is unwinding.
    std::error_code ec;
    for (const fs::path& f : written_) fs::remove(f, ec);
    if (madeDir_) fs::remove(dir_, ec);  // only when empty again
  }
  TPngFolder(const TPngFolder&) = delete;
  TPngFolder& operator=(const TPngFolder&) = delete;

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    try {
      SaveFile(path.string(), [&](std::FILE* out) {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
      });
    } catch (const EWriteError& e) {
      // Rethrown as the export's own error type, the one ExportLayers promises its callers.
      throw EExportError(e.Message());
    }
    written_.push_back(path);  // only a file this export made is removed again
  }
  void Keep() { kept_ = true; }

 private:
  [[noreturn]] static void Fail(const fs::path& path, int error = errno) {
    throw EExportError("Cannot write \"" + path.string() + "\": " + std::strerror(error));
  }

  fs::path dir_;
  bool madeDir_ = false;
  bool kept_ = false;
  std::vector<fs::path> written_;
};

}  // namespace

std::string JobName(const std::string& archivePath) {
  const std::string stem = fs::path(archivePath).stem().string();
  // A folder path ending in a slash has no file name, so its job is called "layer".
  return stem.empty() ? std::string("layer") : stem;
}

tExportResult ExportLayers(const tExportRequest& request, const tLayerRenderer& render,
                           const tExportProgress& progress, const std::atomic<bool>* cancel) {
  // Refused before the writer or the folder exists, so there is nothing to undo.
  if (request.layers > kMaxLayers) {
    throw EExportError("The job would have " + std::to_string(request.layers) +
                       " layers; an archive holds at most " + std::to_string(kMaxLayers));
  }
  const auto start = std::chrono::steady_clock::now();
  tExportResult result;
  result.layers = request.layers;
  tLayerJob job;
  // With both targets the archive names the job, and the PNG files carry that name too.
  job.jobDir = JobName(request.archivePath.empty() ? request.pngDir : request.archivePath);
  job.profile = request.profile;
  job.layers = request.layers;
  job.createdUnixS = static_cast<int64_t>(std::time(nullptr));

  // Both targets are checked before any layer is made.
  std::unique_ptr<TLayerWriter> writer;
  if (!request.archivePath.empty())
    writer = NewLayerWriter(request.profile.format, request.archivePath);
  std::unique_ptr<TPngFolder> folder;
  if (!request.pngDir.empty()) folder = std::make_unique<TPngFolder>(request.pngDir);

  // The file's own images come first; the folder takes PNG images, a second encoding when the
  // file holds another kind.
  std::vector<tEncoderMaker> encoders;
  // The raw pointer stays valid because writer is declared before encoders and pipeline, and so is
  // destroyed after them.
  if (writer) encoders.emplace_back([w = writer.get()] { return w->NewEncoder(); });
  size_t pngOut = 0;
  // pngOut is the place of the PNG bytes in out: 0 for a folder alone or beside an sl1 file, whose
  // images serve both, and 1 beside a file of another format.
  if (folder && (!writer || request.profile.format != TFileFormat::sl1)) {
    pngOut = encoders.size();
    encoders.emplace_back([] { return std::make_unique<TPngRowEncoder>(); });
  }

  // Each layer's lit area decides its tilt; the pipeline counts the slow ones.
  const tRasterFrame frame = PrinterFrame(request.profile).Raster();
  TLayerPipeline pipeline(
      render, std::move(encoders), request.layers,
      LayerThreads(request.threads, request.layers, frame.widthPx, frame.heightPx), cancel,
      SlowLitSum(request.profile));
  double writeS = 0;
  std::vector<std::vector<uint8_t>> out;
  const auto takeLayer = [&](int32_t i, std::vector<uint8_t>& bytes) {
    const auto t = std::chrono::steady_clock::now();
    pipeline.Take(i, out);
    // The folder must be served before the swap below: when both targets share one encoding,
    // out[pngOut] is out[0], and the swap takes its bytes away.
    if (folder) folder->Write(Sl1LayerName(job.jobDir, i), out[pngOut]);
    if (writer) bytes.swap(out[0]);
    writeS += Seconds(t);
    if (progress) progress(i + 1, request.layers);
  };
  // After the last layer; a job of blank layers would print nothing, so it fails.
  const auto finish = [&]() -> const tPipelineTotals& {
    const tPipelineTotals& totals = pipeline.Totals();
    // Thrown before Keep, so a blank job's PNG files are removed again.
    if (totals.litSum == 0) throw EExportError("Nothing to print: every layer came out blank");
    job.slowLayers = totals.slowLayers;
    job.estimate = EstimatePrint(job.profile, job.layers, job.slowLayers, totals.litSum);
    return totals;
  };

  if (writer) {
    // The job goes in without its estimate and slow layer count; finish fills them in once the
    // pipeline has its totals.
    writer->Write(job, takeLayer, finish);
  } else {
    std::vector<uint8_t> unused;
    for (int32_t i = 0; i < request.layers; ++i) takeLayer(i, unused);
    finish();
  }
  // Reached only when every write and the blank check have passed; from here the destructor leaves
  // the files alone.
  if (folder) folder->Keep();
  result.totals = pipeline.Totals();
  result.estimate = job.estimate;
  result.slowLayers = job.slowLayers;
  result.writeS = writeS;
  result.wallS = Seconds(start);
  return result;
}
