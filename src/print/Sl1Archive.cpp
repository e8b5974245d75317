/*
 * Turns a finished print job into a zip of numbered PNG layers, two thumbnails and two INI texts.
 * Write drives it all: it takes the layers in ascending order, then asks for the totals, draws
 * both thumbnails from their top view, adds the texts and commits the zip. The order matters,
 * since the thumbnails depend on totals that exist only after the last layer. The text and picture
 * builders keep no state and work from their arguments alone.
 */
#include "Sl1Archive.h"

#include <algorithm>
#include <ctime>

#include "LayerPng.h"
#include "ZipWriter.h"

namespace {

// The least brightness of a pixel on the plate, so that the plate stands out from the black
// margins.
constexpr uint8_t kPlateGrey = 48;

// The value goes in unescaped, so it must hold no line break; an empty one leaves the key with
// nothing after the equals sign.
std::string Line(const std::string& key, const std::string& value) {
  return key + " = " + value + "\n";
}

// Pads but never cuts: 7 in 5 digits gives 00007, while 123456 stays whole. The size test keeps
// the unsigned subtraction from wrapping. Zeros would land before a minus sign, so v should not be
// negative.
std::string Padded(int64_t v, size_t digits) {
  std::string s = std::to_string(v);
  return std::string(digits > s.size() ? digits - s.size() : 0, '0') + s;
}

// "2026-12-16 at 18:07:02 UTC", written without the C library's locale.
std::string Timestamp(int64_t unixS) {
  const auto t = static_cast<std::time_t>(unixS);
  std::tm utc{};
  gmtime_r(&t, &utc);
  // The year counts from 1900 and the month from 0: December 2026 arrives as 126 and 11.
  return Padded(utc.tm_year + 1900, 4) + "-" + Padded(utc.tm_mon + 1, 2) + "-" +
         Padded(utc.tm_mday, 2) + " at " + Padded(utc.tm_hour, 2) + ":" + Padded(utc.tm_min, 2) +
         ":" + Padded(utc.tm_sec, 2) + " UTC";
}

}  // namespace

// No separator is put in: "cube" and layer 12 give "cube00012.png". The fixed width keeps names in
// layer order when sorted as text, up to layer 99999.
std::string Sl1LayerName(const std::string& jobDir, int32_t layer) {
  return jobDir + Padded(layer, 5) + ".png";
}

std::string Sl1ConfigIni(const tLayerJob& job) {
  const tPrinterProfile& p = job.profile;
  // Keys in the order the layout's own writers use: alphabetical. The printer reads the
  // exposures, the layer heights, numFade, numSlow and numFast (its own estimate) and checks
  // printerModel.
  std::string s;
  s += Line("action", "print");
  s += Line("expTime", NumberText(p.exposureS));
  s += Line("expTimeFirst", NumberText(p.firstExposureS));
  s += Line("expUserProfile", "0");
  s += Line("fileCreationTimestamp", Timestamp(job.createdUnixS));
  s += Line("hollow", "0");
  s += Line("jobDir", job.jobDir);
  s += Line("layerHeight", NumberText(p.layerHeightMm));
  s += Line("layerHeightFirst", NumberText(p.layerHeightMm));
  s += Line("materialName", p.materialName);
  s += Line("numFade", std::to_string(p.fadedLayers));
  // Fast and slow layers together must make up the whole job: 100 layers with 30 slow ones give 70
  // here.
  s += Line("numFast", std::to_string(job.layers - job.slowLayers));
  s += Line("numSlow", std::to_string(job.slowLayers));
  s += Line("printProfile", "");
  s += Line("printTime", FixedText(job.estimate.printTimeS, 6));
  s += Line("printerModel", p.printerModel);
  s += Line("printerProfile", p.printerName);
  s += Line("printerVariant", "default");
  s += Line("prusaSlicerVersion", "RQ7 0.1");
  s += Line("usedMaterial", FixedText(job.estimate.resinMl, 6));
  return s;
}

namespace {

// Converter tools take the moves between layers from keywords in the printer notes; the
// notes' line breaks are written as "\n", as the layout's own writers do.
std::string PrinterNotes(const tPrinterProfile& p) {
  std::string s = "PRINTER_MODEL_" + p.printerModel + "\\nSTART_CUSTOM_VALUES";
  // Layers count from 0, so index firstLayers is the first one past the bottom layers: with 3 of
  // them, layer 3 supplies the plain values and layer 0 the "Bottom" ones.
  for (const char* prefix : {"", "Bottom"}) {
    const tLayerMoves m = LayerMoves(p, *prefix == '\0' ? p.firstLayers : 0);
    s += "\\n" + std::string(prefix) + "LiftHeight_" + NumberText(m.liftMm);
    s += "\\n" + std::string(prefix) + "LiftSpeed_" + NumberText(m.liftSpeedMmMin);
    s += "\\n" + std::string(prefix) + "RetractSpeed_" + NumberText(m.retractSpeedMmMin);
    s += "\\n" + std::string(prefix) + "LightOffDelay_" + NumberText(p.lightOffDelayS);
  }
  return s + "\\nEND_CUSTOM_VALUES";
}

}  // namespace

std::string Sl1PrinterIni(const tLayerJob& job) {
  const tPrinterProfile& p = job.profile;
  const std::string w = NumberText(p.displayWidthMm), h = NumberText(p.displayHeightMm);
  std::string s;
  s += Line("absolute_correction", "0");
  s += Line("area_fill", NumberText(p.areaFillPercent));
  // The plate's corners, starting at the origin: a 100 by 100 mm screen gives
  // 0x0,100x0,100x100,0x100.
  s += Line("bed_shape", "0x0," + w + "x0," + w + "x" + h + ",0x" + h);
  s += Line("display_height", h);
  s += Line("display_mirror_x", p.mirrorX ? "1" : "0");
  s += Line("display_mirror_y", p.mirrorY ? "1" : "0");
  s += Line("display_orientation",
            p.orientation == TDisplayOrientation::portrait ? "portrait" : "landscape");
  s += Line("display_pixels_x", std::to_string(p.pixelsX));
  s += Line("display_pixels_y", std::to_string(p.pixelsY));
  s += Line("display_width", w);
  s += Line("elefant_foot_compensation", NumberText(p.elephantFootMm));
  s += Line("elefant_foot_min_width", NumberText(p.elephantFootMinWidthMm));
  s += Line("exposure_time", NumberText(p.exposureS));
  s += Line("faded_layers", std::to_string(p.fadedLayers));
  s += Line("fast_tilt_time", NumberText(p.fastTiltS));
  s += Line("gamma_correction", "1");
  s += Line("hollowing_enable", "0");
  s += Line("initial_exposure_time", NumberText(p.firstExposureS));
  s += Line("initial_layer_height", NumberText(p.layerHeightMm));
  s += Line("layer_height", NumberText(p.layerHeightMm));
  s += Line("lift_height", NumberText(p.liftHeightMm));
  s += Line("lift_speed", NumberText(p.liftSpeedMmMin));
  s += Line("light_off_delay", NumberText(p.lightOffDelayS));
  s += Line("material_print_speed", "fast");
  s += Line("max_exposure_time", NumberText(p.maxExposureS));
  s += Line("max_initial_exposure_time", NumberText(p.maxFirstExposureS));
  s += Line("min_exposure_time", NumberText(p.minExposureS));
  s += Line("min_initial_exposure_time", NumberText(p.minFirstExposureS));
  s += Line("pad_enable", "0");
  s += Line("printer_model", p.printerModel);
  s += Line("printer_notes", PrinterNotes(p));
  s += Line("printer_settings_id", p.printerName);
  s += Line("printer_technology", "SLA");
  s += Line("relative_correction", "1,1");
  s += Line("retract_speed", NumberText(p.retractSpeedMmMin));
  s += Line("sla_material_settings_id", p.materialName);
  s += Line("slow_tilt_time", NumberText(p.slowTiltS));
  s += Line("supports_enable", "0");
  return s;
}

// For each pixel of a width by height picture, the row-major index of the view cell it shows, or
// -1 in the margins beside the plate. An empty view gives -1 throughout.
std::vector<int32_t> PlateViewCells(const tTopView& view, const tPrinterFrame& frame, int32_t width,
                                    int32_t height) {
  std::vector<int32_t> cells(static_cast<size_t>(width) * height, -1);
  if (view.width <= 0 || view.height <= 0) return cells;
  // The smaller ratio fits the whole plate without distortion: 100 by 100 mm in 800 by 480 takes
  // 4.8 pixels per mm, a 480-pixel square with 160 columns free on either side.
  const double scale =
      std::min(width / frame.plateWidthMm, height / frame.plateHeightMm);  // pixels per mm
  const auto w = static_cast<int32_t>(frame.plateWidthMm * scale),
             h = static_cast<int32_t>(frame.plateHeightMm * scale);
  const int32_t x0 = (width - w) / 2, y0 = (height - h) / 2;
  const double cellsX = double(view.width) / frame.ImageWidth(),
               cellsY = double(view.height) / frame.ImageHeight();
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Samples the pixel's centre in millimetres from the middle of the plate. Picture rows run
      // down while plate y runs up, hence the reversed subtraction.
      const tPlatePoint plate{(x + 0.5) / scale - frame.plateWidthMm / 2,
                              frame.plateHeightMm / 2 - (y + 0.5) / scale};
      // The view is indexed in screen pixels, so the point takes the frame's own mapping before it
      // is scaled down to cells.
      const tPlatePoint px = frame.ToPixel(plate);
      // Keeps a point that maps onto or just past the image's edge within the last cell.
      const auto cx = std::clamp(static_cast<int32_t>(px.x * cellsX), 0, view.width - 1);
      const auto cy = std::clamp(static_cast<int32_t>(px.y * cellsY), 0, view.height - 1);
      cells[static_cast<size_t>(y0 + y) * width + x0 + x] = cy * view.width + cx;
    }
  }
  return cells;
}

void Sl1Thumbnail(const tTopView& view, const tPrinterFrame& frame, int32_t width, int32_t height,
                  std::vector<uint8_t>& png) {
  // The plate dim grey, the models bright.
  const std::vector<int32_t> cells = PlateViewCells(view, frame, width, height);
  // Margin pixels keep this 0, as their cell index is -1.
  std::vector<uint8_t> pixels(cells.size(), 0);
  for (size_t k = 0; k < cells.size(); ++k) {
    if (cells[k] >= 0) pixels[k] = std::max(kPlateGrey, view.pixels[static_cast<size_t>(cells[k])]);
  }
  EncodeLayerPng(pixels.data(), width, height, png);
}

namespace {

class TSl1Writer : public TLayerWriter {
 public:
  explicit TSl1Writer(const std::string& path) : zip_(path) {}

  std::unique_ptr<TLayerEncoder> NewEncoder() const override {
    return std::make_unique<TPngRowEncoder>();
  }

  void Write(const tLayerJob& job, const tLayerTaker& take, const tLayerFinisher& finish) override {
    for (int32_t i = 0; i < job.layers; ++i) {
      // The index is captured by value, the rest by reference.
      zip_.Add(
          Sl1LayerName(job.jobDir, i), [&, i](std::vector<uint8_t>& png) { take(i, png); }, false);
    }
    // Made after the last layer: they need every layer's coverage.
    const tPipelineTotals* totals = nullptr;
    const tPrinterFrame frame = PrinterFrame(job.profile);
    zip_.Add(
        "thumbnail/thumbnail400x400.png",
        [&](std::vector<uint8_t>& png) {
          // The totals are fetched inside this entry and their address kept for the next one, so
          // this thumbnail must be made first and the totals must outlive both.
          totals = &finish();
          Sl1Thumbnail(totals->topView, frame, 400, 400, png);
        },
        false);
    zip_.Add(
        "thumbnail/thumbnail800x480.png",
        [&](std::vector<uint8_t>& png) { Sl1Thumbnail(totals->topView, frame, 800, 480, png); },
        false);
    const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    zip_.Add(
        "config.ini", [&](std::vector<uint8_t>& b) { b = text(Sl1ConfigIni(job)); }, true);
    zip_.Add(
        "prusaslicer.ini", [&](std::vector<uint8_t>& b) { b = text(Sl1PrinterIni(job)); }, true);
    // Comes last: an exception from any entry leaves Write before the commit.
    zip_.Commit();
  }

 private:
  TZipWriter zip_;
};

}  // namespace

std::unique_ptr<TLayerWriter> NewSl1Writer(const std::string& path) {
  return std::make_unique<TSl1Writer>(path);
}
