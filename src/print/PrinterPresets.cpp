/*
 * Finds printer presets by reading the .ini files of a list of folders and keying them by
 * lower-case printer name. Loading by name first builds that whole list, then reads the matching
 * file. The order of the folders matters, because a later one replaces names from an earlier one.
 */
#include "PrinterPresets.h"
#include "rtl/ConfigFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

std::vector<std::string> ProfileFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields an empty list, not an exception.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".ini" && it->is_regular_file(ec))
      files.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting settles which file wins when two in one folder share a
  // name: the later path.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string ShippedPrinterFolder() {
  return ExtractFilePath(ParamStr0()) + "printers/";
}

std::string UserPrinterFolder() {
  const std::string folder = UserConfigFolder();
  return folder.empty() ? folder : folder + "printers/";
}

std::vector<tPrinterPreset> ListPrinterPresets(const std::vector<std::string>& folders,
                                               std::vector<std::string>* problems) {
  std::map<std::string, tPrinterPreset> byName;  // lower-case name -> preset
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    for (const std::string& path : ProfileFiles(folder)) {
      try {
        const tPrinterProfile p = LoadPrinterProfile(path);
        byName[Lower(p.printerName)] = {p.printerName, path, p.format};
      } catch (const EProfileError& e) {
        if (problems != nullptr) problems->push_back(e.Message());
      }
    }
  }
  std::vector<tPrinterPreset> presets;
  for (auto& [key, preset] : byName) presets.push_back(std::move(preset));
  return presets;
}

tPrinterProfile LoadPrinterPreset(const std::string& name,
                                  const std::vector<std::string>& folders) {
  const std::vector<tPrinterPreset> presets = ListPrinterPresets(folders);
  std::string known;
  for (const tPrinterPreset& p : presets) {
    // A preset holds only name, path and format, so the full profile is read from its file again.
    if (Lower(p.name) == Lower(name)) return LoadPrinterProfile(p.path);
    known += (known.empty() ? "\"" : ", \"") + p.name + "\"";
  }
  throw EProfileError("No printer named \"" + name +
                      "\" (known: " + (known.empty() ? std::string("none") : known) + ")");
}
