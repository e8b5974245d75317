#pragma once
// The printer presets: profile files in the printers/ folder beside the executables and in
// the user's own printers/ folder of the configuration folder. A preset is named by its
// printer_name; the user's own come after the shipped ones and win on a shared name.

#include <string>
#include <vector>

#include "PrinterProfile.h"

struct tPrinterPreset {
  std::string name;
  std::string path;
  TFileFormat format = TFileFormat::sl1;
};

// The shipped folder ("printers/" beside the executable).
std::string ShippedPrinterFolder();
// The user's own folder: "printers/" in UserConfigFolder(); empty when that is not known.
std::string UserPrinterFolder();

// Every readable preset of the folders, sorted by name, one per name; a file that is not a
// profile is left out (problems gets its message when given).
std::vector<tPrinterPreset> ListPrinterPresets(const std::vector<std::string>& folders,
                                               std::vector<std::string>* problems = nullptr);

// The preset of that name (case-insensitive) in the folders; raises EProfileError naming the
// known printers when there is none.
tPrinterProfile LoadPrinterPreset(const std::string& name, const std::vector<std::string>& folders);
