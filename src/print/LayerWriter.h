#pragma once
// The file a layer export writes: one implementation per printer format (the SL1 archive, the
// GOO file), both fed layer by layer from the same pipeline. Each writes into a temporary file
// beside the target and renames it at the end, so a failed or cancelled export leaves nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Estimate.h"
#include "LayerEncoder.h"
#include "LayerPipeline.h"
#include "PrinterProfile.h"

// What the file says about its job. slowLayers and estimate are known after the last layer.
struct tLayerJob {
  std::string jobDir;  // the layers' name prefix: the file's name without extension
  tPrinterProfile profile;
  int32_t layers = 0;
  int32_t slowLayers = 0;
  tEstimate estimate;
  int64_t createdUnixS = 0;
};

// Swaps layer i's encoded bytes (this format's encoder) into bytes; layers come in order.
using tLayerTaker = std::function<void(int32_t layer, std::vector<uint8_t>& bytes)>;
// Called once after the last layer: fills the job's estimate and gives the pipeline's totals.
using tLayerFinisher = std::function<const tPipelineTotals&()>;

class TLayerWriter {
 public:
  virtual ~TLayerWriter() = default;  // a file not committed is removed
  // The encoder of this format's layer images.
  virtual std::unique_ptr<TLayerEncoder> NewEncoder() const = 0;
  // Takes every layer, then finishes the job and puts the file under its name. Raises what
  // take or finish raised, or EExportError when the file cannot be written.
  virtual void Write(const tLayerJob& job, const tLayerTaker& take,
                     const tLayerFinisher& finish) = 0;
};

// The writer of the format at path; raises EExportError when no file can be made beside it.
std::unique_ptr<TLayerWriter> NewLayerWriter(TFileFormat format, const std::string& path);

// Why a file at path is not for this printer: its name ends in another format's extension
// (case aside), 'the printer "NAME" takes .goo files'; empty when it may be written.
std::string FileFormatProblem(const std::string& path, const tPrinterProfile& profile);
