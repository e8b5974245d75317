#pragma once
// The GOO layer file: a header of fixed size (the job's settings and two previews), then each
// layer's settings and its run-length image, then an ending string. Every number is big-endian.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LayerEncoder.h"
#include "LayerPipeline.h"
#include "LayerWriter.h"
#include "PrinterFrame.h"

// The layers start right after the header, whose size is fixed.
constexpr int32_t kGooHeaderBytes = 195477;
constexpr int32_t kGooSmallPreview = 116, kGooBigPreview = 290;

// Run-length codes of a layer's pixels, row by row from the top-left, as they come in bands:
// a run of 0 or 255 is one code of its own kind; a grey run is a change from the previous
// pixel when that is within 15 and the run at most 255 pixels long, else a code with its value.
// Runs go on across rows and bands, so the cost grows with the runs: rows are scanned once, 16
// pixels at a time, and runs from the rasteriser cost nothing per pixel.
class TGooRowEncoder : public TLayerEncoder, public TRunSink {
 public:
  void Begin(int32_t width, int32_t height, std::vector<uint8_t>& out) override;
  void Rows(const uint8_t* rows, int32_t count) override;
  TRunSink* Runs() override { return this; }
  void Run(uint8_t value, int64_t count) override;

 private:
  void Flush();
  void Code(uint8_t value, uint32_t length);
  void Length(uint8_t kind, uint32_t length, int32_t value);

  std::vector<uint8_t>* out_ = nullptr;
  int64_t pixelsLeft_ = 0;
  int32_t width_ = 0;
  int32_t run_ = -1;  // the value of the run under way, -1 before the first pixel
  uint64_t runLength_ = 0;
  int32_t previous_ = -1;  // the last pixel written out
};

// The encoded pixels of a whole image (for the tests and the benchmarks).
void EncodeGooLayer(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& out);

// The header of a job whose layers are all made; the view gives the previews.
std::vector<uint8_t> GooHeader(const tLayerJob& job, const tTopView& view);

// Appends layer i: its settings, then its encoded image with size, mark and checksum.
void AppendGooLayer(const tLayerJob& job, int32_t layer, const std::vector<uint8_t>& encoded,
                    std::vector<uint8_t>& out);

// A size x size picture of the plate from above in RGB565, rows top to bottom: the models lit
// from the upper left by the slope of their height, the plate dark.
std::vector<uint16_t> GooPreview(const tTopView& view, const tPrinterFrame& frame,
                                 double layerHeightMm, int32_t size);

// The GOO file's writer; raises EExportError when no file can be made beside path.
std::unique_ptr<TLayerWriter> NewGooWriter(const std::string& path);
