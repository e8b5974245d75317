/*
 * Hollows the models on the plate and words the outcome for the user. HollowModels turns the
 * arguments into settings, hollows one model after another and puts the results into placed for
 * the caller to slice. HollowReport derives the settings again, so it needs the same arguments.
 */
#include "SliceHollow.h"

#include <unistd.h>

#include <chrono>

#include "PrinterProfile.h"
#include "ProgressBar.h"
#include "rtl/SysUtils.h"

tHollowSettings HollowSettings(const tSliceArgs& a) {
  tHollowSettings s;
  // An option not given leaves the default of tHollowSettings in force.
  if (a.wall) s.wallMm = *a.wall;
  if (a.closing) s.closingMm = *a.closing;
  s.drainHoles = a.drainHoles;
  return s;
}

tPlateHollows HollowModels(const tSliceArgs& a, int32_t threads, std::vector<tLayerObject>& placed,
                           std::FILE* err, const std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  const tHollowSettings settings = HollowSettings(a);
  tPlateHollows plate;
  // Bounded by a.models, not placed: with supports on, placed also holds their objects behind the
  // models.
  for (size_t m = 0; m < a.models.size(); ++m) {
    std::fputs(("Hollowing \"" + ExtractFileName(a.models[m]) + "\":\n").c_str(), err);
    TProgressBar bar(err, ::isatty(::fileno(err)) == 1);
    plate.results.push_back(HollowModel(
        placed[m], settings, threads, [&](int32_t done, int32_t total) { bar.Update(done, total); },
        cancel));
  }
  // Reached only once every model is hollowed: a cancel or failure that throws skips both loops.
  for (size_t m = 0; m < plate.results.size(); ++m) placed[m].index = plate.results[m].modelIndex;
  for (const tHollowResult& r : plate.results) r.AddRemovedObjects(placed);
  plate.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return plate;
}

std::string HollowReport(const tSliceArgs& a, const tPlateHollows& hollows) {
  const tHollowSettings s = HollowSettings(a);
  std::string text;
  for (size_t m = 0; m < hollows.results.size(); ++m) {
    const tHollowResult& r = hollows.results[m];
    // 1000 mm3 make 1 ml, so 13820 mm3 reads 13.82 ml.
    text += "Hollowed \"" + ExtractFileName(a.models[m]) + "\": wall " + NumberText(s.wallMm) +
            " mm, interior " + FixedText(r.interiorMm3 / 1000, 2) + " ml, " +
            std::to_string(r.drainHoles.size()) + " drain holes\n";
  }
  return text;
}

std::vector<std::string> TrapWarnings(const tTrapReport& report) {
  std::vector<std::string> lines;
  for (const tResinTrap& t : report.traps) lines.push_back(TrapText(t));
  return lines;
}
