/*
 * Turns the command line into a tSliceArgs or raises EUsageError with a message for the user.
 * ParseSliceArgs walks the words once, handing each option's text to a small reader that checks
 * form and range and names the option in its message. Rules that involve several options wait
 * until the walk is over, so options may come in any order. The words must not include the
 * program's own name, which would be taken for a model.
 */
#include "SliceArgs.h"

#include <charconv>
#include <cmath>

#include "ModelTransform.h"
#include "PrinterProfile.h"
#include "Hollow.h"
#include "rtl/NumberReader.h"
#include "SupportSettings.h"

// Kept by hand beside the chain of options in ParseSliceArgs; a new option has to be added to
// both.
const char* const kSliceUsage =
    "Usage: rq7-slice [--printer NAME | --profile FILE] [--layer-height MM] [--rotate X,Y,Z]\n"
    "                 [--scale X,Y,Z] [--level] [--move X,Y,Z] [--arrange] [--png-dir DIR]\n"
    "                 [--threads N]\n"
    "                 [--timings] [--supports [--no-pad] [--elevation MM] [--support-density D]\n"
    "                  [--orient] [--supports-stl FILE]]\n"
    "                 [--hollow [--wall MM] [--closing MM] [--drain-holes auto|none]]\n"
    "                 -o OUT.sl1|OUT.goo MODEL.stl...\n"
    "       rq7-slice --list-printers\n";

namespace {

// Reads one number and turns a failed read into a usage error that starts with the option's name.
double Number(const std::string& option, std::string_view text) {
  double v = 0;
  const TNumberRead read = ReadNumber(text, v);
  if (read != TNumberRead::ok) throw EUsageError(option + ": " + NumberReadError(text, read));
  return v;
}

double LayerHeight(const std::string& text) {
  const double v = Number("--layer-height", text);
  if (v < 0.001 || v > 10)
    throw EUsageError("--layer-height: '" + text + "' is out of range (0.001 to 10)");
  return v;
}

// Splits X,Y,Z into exactly three numbers. For "10,20,30" the passes read 10, 20 and 30, with rest
// shrinking to "20,30", then "30", then nothing.
std::array<double, 3> Numbers(const std::string& option, const std::string& text) {
  std::array<double, 3> xyz{};
  std::string_view rest = text;
  for (int k = 0; k < 3; ++k) {
    const size_t comma = rest.find(',');
    // The first two items must be followed by a comma and the third must not: "1,2" fails on the
    // second pass and "1,2,3,4" on the third.
    if ((k < 2) != (comma != std::string_view::npos))
      throw EUsageError(option + ": '" + text + "' is not X,Y,Z");
    xyz[k] = Number(option, rest.substr(0, comma));
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  }
  return xyz;
}

// Ten metres from the plate's centre is far beyond any printer, and well inside single
// precision, which the placement is kept in.
constexpr double kMaxMoveMm = 10000;

// Item k of an X,Y,Z text that Numbers has read.
std::string Item(const std::string& text, int k) {
  // For "1,2,3" and k = 1, from becomes 2 and the next comma is at 3, giving "2". After the last
  // item find returns npos, and substr then stops at the end of the text.
  size_t from = 0;
  for (int i = 0; i < k; ++i) from = text.find(',', from) + 1;
  return text.substr(from, text.find(',', from) - from);
}

std::array<float, 3> Move(const std::string& text) {
  const std::array<double, 3> v = Numbers("--move", text);
  for (int k = 0; k < 3; ++k) {
    // Both limits are allowed, and the message quotes just the item that is out of range.
    if (std::abs(v[k]) > kMaxMoveMm)
      throw EUsageError("--move: '" + Item(text, k) + "' is out of range (-10000 to 10000)");
  }
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Each value rounded to single, as the window stores what is typed.
std::array<float, 3> Triple(const std::string& option, const std::string& text) {
  const std::array<double, 3> v = Numbers(option, text);
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// Percent, as the window's Scale fields; each factor must stay above 0 and finite once kept in
// single precision, where a placement keeps it.
std::array<double, 3> Scale(const std::string& text) {
  const std::array<double, 3> percent = Numbers("--scale", text);
  for (const double p : percent) {
    // Written as a negated test so that a NaN would be refused as well.
    if (!(p > 0)) throw EUsageError("--scale: '" + text + "' is not above 0 on every axis");
  }
  for (int k = 0; k < 3; ++k) {
    // Tested again after the conversion, because a tiny percentage above 0 can still round to a
    // factor of 0 in single precision, and a huge one can become infinite.
    const float factor = ScaleFromPercent(percent[k]);
    if (!(factor > 0) || !std::isfinite(factor)) {
      throw EUsageError("--scale: '" + Item(text, k) +
                        "' is out of range (a factor above 0 in single precision)");
    }
  }
  // The percentages go back, not the factors, so whoever uses them has to convert.
  return percent;
}

// A support setting in the range the supports accept.
double SupportNumber(const std::string& option, const std::string& text,
                     double tSupportSettings::*field) {
  const double v = Number(option, text);
  // The member pointer picks the row of the range table, so the limits and the message follow the
  // table instead of being repeated here. Both ends are allowed.
  for (const tSettingRange& r : SupportSettingRanges()) {
    if (r.field == field && (v < r.min || v > r.max)) {
      throw EUsageError(option + ": '" + text + "' is out of range (" + NumberText(r.min) + " to " +
                        NumberText(r.max) + ")");
    }
  }
  return v;
}

// A hollowing setting in the range hollowing accepts.
double HollowNumber(const std::string& option, const std::string& text,
                    double tHollowSettings::*field) {
  // The check takes a whole settings record, so the value is put into one that otherwise holds the
  // defaults.
  tHollowSettings s;
  s.*field = Number(option, text);
  try {
    CheckHollowSettings(s);
  } catch (const EHollowError& e) {
    throw EUsageError(option + ": " + e.Message());
  }
  return s.*field;
}

int32_t Threads(const std::string& text) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so "4x" is caught by the end test and
  // an overflowing number by ec. It skips no spaces and takes no leading plus sign.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 256) {
    throw EUsageError("--threads: '" + text + "' is not a thread count (1 to 256)");
  }
  return v;
}

}  // namespace

// Raises at the first bad word. An option given twice keeps its last value, while models add up in
// the order given.
tSliceArgs ParseSliceArgs(const std::vector<std::string>& args) {
  tSliceArgs a;
  bool options = true;
  std::string supportOption;  // the last option that only works with --supports
  std::string hollowOption;   // the last option that only works with --hollow
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty word count as models, as does everything after "--"; the empty ones
    // are refused at the end.
    if (!options || arg.empty() || arg[0] != '-' || arg == "-") {
      a.models.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    std::optional<std::string> inlineValue;
    // Only long options take "=value". "-o=x" stays one word and ends as an unknown option, and
    // "--move=1,2,3" splits into "--move" and "1,2,3".
    if (eq != std::string::npos && name.rfind("--", 0) == 0) inlineValue = arg.substr(eq + 1);
    const std::string option = inlineValue ? name : arg;
    // Takes the text after "=" or else the next word, moving i past it so the loop does not read
    // it again; call it once per option. The next word is taken even if it starts with "-", which
    // lets "--move -5,0,0" work.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw EUsageError(option + " needs a value");
      return args[++i];
    };
    // Called by the options that are plain switches, so that "--level=1" is refused instead of
    // having its value dropped.
    const auto flag = [&] {
      if (inlineValue) throw EUsageError(option + " takes no value");
    };
    if (option == "-o" || option == "--output") {
      a.output = value();
    } else if (option == "--profile") {
      a.profile = value();
    } else if (option == "--printer") {
      a.printer = value();
      if (a.printer.empty()) throw EUsageError("--printer needs a printer's name");
    } else if (option == "--list-printers") {
      flag();
      a.listPrinters = true;
    } else if (option == "--layer-height") {
      a.layerHeight = LayerHeight(value());
    } else if (option == "--move") {
      a.move = Move(value());
    } else if (option == "--rotate") {
      a.rotate = Triple("--rotate", value());
    } else if (option == "--scale") {
      a.scale = Scale(value());
    } else if (option == "--png-dir") {
      a.pngDir = value();
    } else if (option == "--threads") {
      a.threads = Threads(value());
    } else if (option == "--level") {
      flag();
      a.level = true;
    } else if (option == "--arrange") {
      flag();
      a.arrange = true;
    } else if (option == "--timings") {
      flag();
      a.timings = true;
    } else if (option == "--supports") {
      flag();
      a.supports = true;
    } else if (option == "--no-pad") {
      flag();
      a.pad = false;
      // Only remembered here, since --supports may still follow; the test comes after the loop and
      // names this option.
      supportOption = option;
    } else if (option == "--orient") {
      flag();
      a.orient = true;
      supportOption = option;
    } else if (option == "--elevation") {
      a.elevation = SupportNumber(option, value(), &tSupportSettings::elevationMm);
      supportOption = option;
    } else if (option == "--support-density") {
      a.supportDensity = SupportNumber(option, value(), &tSupportSettings::density);
      supportOption = option;
    } else if (option == "--supports-stl") {
      a.supportsStl = value();
      supportOption = option;
    } else if (option == "--hollow") {
      flag();
      a.hollow = true;
    } else if (option == "--wall") {
      a.wall = HollowNumber(option, value(), &tHollowSettings::wallMm);
      hollowOption = option;
    } else if (option == "--closing") {
      a.closing = HollowNumber(option, value(), &tHollowSettings::closingMm);
      hollowOption = option;
    } else if (option == "--drain-holes") {
      const std::string v = value();
      if (v != "auto" && v != "none")
        throw EUsageError("--drain-holes: '" + v + "' is neither auto nor none");
      a.drainHoles = v == "auto";
      hollowOption = option;
    } else if (option == "-h" || option == "--help") {
      flag();
      a.help = true;
    } else {
      throw EUsageError("unknown option '" + option + "'");
    }
  }
  // Help needs neither a model nor an output, so it returns before the rules below. A malformed or
  // unknown option has already raised in the loop, even next to --help.
  if (a.help) return a;
  if (!a.printer.empty() && !a.profile.empty())
    throw EUsageError("--printer and --profile cannot be used together");
  // Listing needs no output or model either, but it comes after the test above, so --printer with
  // --profile is refused here too.
  if (a.listPrinters) return a;
  if (a.level && a.move) throw EUsageError("--level and --move cannot be used together");
  if (a.arrange && a.move) throw EUsageError("--arrange and --move cannot be used together");
  // With several such options the last one given is named: "--no-pad --orient" without --supports
  // reports --orient.
  if (!supportOption.empty() && !a.supports) throw EUsageError(supportOption + " needs --supports");
  if (!hollowOption.empty() && !a.hollow) throw EUsageError(hollowOption + " needs --hollow");
  if (a.output.empty()) throw EUsageError("no output file given (-o OUT.sl1 or OUT.goo)");
  if (a.models.empty()) throw EUsageError("no model given");
  // On return, a run that is neither help nor a listing has an output and at least one model, none
  // with an empty name. Whether the files exist is not looked at here.
  for (const std::string& m : a.models) {
    if (m.empty()) throw EUsageError("an empty model file name");
  }
  return a;
}
