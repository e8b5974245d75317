#include "Sl1Archive.h"

#include <algorithm>
#include <ctime>

#include "LayerPng.h"

namespace {

constexpr uint8_t kPlateGrey = 48;

std::string Line(const std::string& key, const std::string& value) {
  return key + " = " + value + "\n";
}

std::string Padded(int64_t v, size_t digits) {
  std::string s = std::to_string(v);
  return std::string(digits > s.size() ? digits - s.size() : 0, '0') + s;
}

// "2026-12-16 at 18:07:02 UTC", written without the C library's locale.
std::string Timestamp(int64_t unixS) {
  const auto t = static_cast<std::time_t>(unixS);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return Padded(utc.tm_year + 1900, 4) + "-" + Padded(utc.tm_mon + 1, 2) + "-" +
         Padded(utc.tm_mday, 2) + " at " + Padded(utc.tm_hour, 2) + ":" + Padded(utc.tm_min, 2) +
         ":" + Padded(utc.tm_sec, 2) + " UTC";
}

}  // namespace

std::string Sl1LayerName(const std::string& jobDir, int32_t layer) {
  return jobDir + Padded(layer, 5) + ".png";
}

std::string Sl1ConfigIni(const tSl1Job& job) {
  const tPrinterProfile& p = job.profile;
  // Keys in the order the layout's own writers use: alphabetical.
  std::string s;
  s += Line("action", "print");
  s += Line("expTime", NumberText(p.exposureS));
  s += Line("expTimeFirst", NumberText(p.bottomExposureS));
  s += Line("expUserProfile", "0");
  s += Line("fileCreationTimestamp", Timestamp(job.createdUnixS));
  s += Line("hollow", "0");
  s += Line("jobDir", job.jobDir);
  s += Line("layerHeight", NumberText(p.layerHeightMm));
  s += Line("materialName", "");
  s += Line("numFade", std::to_string(p.bottomLayers));
  s += Line("numFast", std::to_string(job.layers));
  s += Line("numSlow", "0");
  s += Line("printProfile", "");
  s += Line("printTime", FixedText(job.estimate.printTimeS, 6));
  s += Line("printerModel", p.printerModel);
  s += Line("printerProfile", p.printerModel);
  s += Line("printerVariant", "default");
  s += Line("prusaSlicerVersion", "RQ7 0.1");
  s += Line("usedMaterial", FixedText(job.estimate.resinMl, 6));
  return s;
}

std::string Sl1PrinterIni(const tSl1Job& job) {
  const tPrinterProfile& p = job.profile;
  const std::string w = NumberText(p.displayWidthMm), h = NumberText(p.displayHeightMm);
  std::string s;
  s += Line("absolute_correction", "0");
  s += Line("area_fill", "50");
  s += Line("bed_shape", "0x0," + w + "x0," + w + "x" + h + ",0x" + h);
  s += Line("display_height", h);
  s += Line("display_mirror_x", p.mirrorX ? "1" : "0");
  s += Line("display_mirror_y", p.mirrorY ? "1" : "0");
  s += Line("display_orientation",
            p.orientation == TDisplayOrientation::portrait ? "portrait" : "landscape");
  s += Line("display_pixels_x", std::to_string(p.pixelsX));
  s += Line("display_pixels_y", std::to_string(p.pixelsY));
  s += Line("display_width", w);
  s += Line("elefant_foot_compensation", "0");
  s += Line("exposure_time", NumberText(p.exposureS));
  s += Line("faded_layers", std::to_string(p.bottomLayers));
  s += Line("gamma_correction", "1");
  s += Line("hollowing_enable", "0");
  s += Line("initial_exposure_time", NumberText(p.bottomExposureS));
  s += Line("initial_layer_height", NumberText(p.layerHeightMm));
  s += Line("layer_height", NumberText(p.layerHeightMm));
  s += Line("lift_height", NumberText(p.liftHeightMm));
  s += Line("lift_speed", NumberText(p.liftSpeedMmMin));
  s += Line("light_off_delay", NumberText(p.lightOffDelayS));
  s += Line("material_print_speed", "fast");
  s += Line("pad_enable", "0");
  s += Line("printer_model", p.printerModel);
  s += Line("printer_settings_id", p.printerModel);
  s += Line("printer_technology", "SLA");
  s += Line("relative_correction", "1,1");
  s += Line("retract_speed", NumberText(p.retractSpeedMmMin));
  s += Line("supports_enable", "0");
  return s;
}

tRasterFrame Sl1Frame(const tPrinterProfile& p) {
  tRasterFrame f;
  const bool portrait = p.orientation == TDisplayOrientation::portrait;
  f.widthPx = portrait ? p.pixelsY : p.pixelsX;
  f.heightPx = portrait ? p.pixelsX : p.pixelsY;
  f.plateWidthMm = portrait ? p.displayHeightMm : p.displayWidthMm;
  f.plateHeightMm = portrait ? p.displayWidthMm : p.displayHeightMm;
  f.mirrorX = p.mirrorX;
  f.mirrorY = p.mirrorY;
  return f;
}

void Sl1Thumbnail(const tTopView& view, int32_t width, int32_t height, std::vector<uint8_t>& png) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
  if (view.width > 0 && view.height > 0) {
    // Nearest cell, scaled to fit and centred: the plate dim grey, the models bright.
    const double scale = std::min(static_cast<double>(width) / view.width,
                                  static_cast<double>(height) / view.height);
    const auto w = static_cast<int32_t>(view.width * scale),
               h = static_cast<int32_t>(view.height * scale);
    const int32_t x0 = (width - w) / 2, y0 = (height - h) / 2;
    for (int32_t y = 0; y < h; ++y) {
      const int32_t cy = std::min(view.height - 1, static_cast<int32_t>(y / scale));
      for (int32_t x = 0; x < w; ++x) {
        const int32_t cx = std::min(view.width - 1, static_cast<int32_t>(x / scale));
        const uint8_t lit = view.pixels[static_cast<size_t>(cy) * view.width + cx];
        pixels[static_cast<size_t>(y0 + y) * width + x0 + x] = std::max(kPlateGrey, lit);
      }
    }
  }
  EncodeLayerPng(pixels.data(), width, height, png);
}
