// libFuzzer target: any bytes, read as a printer profile, must give a profile or raise
// EProfileError, never crash or hang; a profile that reads back is written and read again
// unchanged, and its text values hold no control byte.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "PrinterProfile.h"

namespace {

bool Clean(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tPrinterProfile p;
  try {
    p = ParsePrinterProfile(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const EProfileError&) {
    return 0;
  }
  if (!Clean(p.printerName) || !Clean(p.printerModel) || !Clean(p.materialName)) std::abort();
  if (!(ParsePrinterProfile(PrinterProfileText(p), "again") == p)) std::abort();
  return 0;
}
