/*
 * Picks the writer that matches a printer's file format, and tells whether a file name's extension
 * fits that printer.
 */
#include "LayerWriter.h"

#include <filesystem>

#include "GooFile.h"
#include "Sl1Archive.h"

std::unique_ptr<TLayerWriter> NewLayerWriter(TFileFormat format, const std::string& path) {
  return format == TFileFormat::goo ? NewGooWriter(path) : NewSl1Writer(path);
}

std::string FileFormatProblem(const std::string& path, const tPrinterProfile& profile) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::string own = std::string(".") + FileFormatName(profile.format);
  for (const TFileFormat f : {TFileFormat::sl1, TFileFormat::goo}) {
    // Only another known format's extension is refused: for a goo printer "a.SL1" fails, while
    // "a.zip" passes.
    if (ext == std::string(".") + FileFormatName(f) && ext != own)
      return "the printer \"" + profile.printerName + "\" takes " + own + " files";
  }
  return {};
}
