/*
 * Edits a printer profile by way of its file text. Show copies values out of that text into the
 * fields, and Edited puts the fields' text back among the values the dialog does not show and
 * parses the whole. fields_ ties each key to its label and edit, and so drives both directions and
 * the wording of errors. profile_ is the base of the edits and changes only when a preset is
 * chosen; Ok parses, saves, hands the profile on and closes, in that order.
 */
#include "PrinterSettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/Forms.h"
#include "rtl/ConfigFolder.h"

namespace {

// The reason at the end of the profile reader's message, after the key it names.
std::string Reason(const std::string& message, const char* key) {
  // The opening quote belongs to the marker, so looking for "exposure" does not stop at
  // "first_exposure". A message without the marker comes back whole.
  const std::string marker = std::string("key \"") + key + "\": ";
  const size_t at = message.find(marker);
  return at == std::string::npos ? message : message.substr(at + marker.size());
}

// "exposure = 2.5" gives "exposure"; a line without " = " gives an empty key, which matches no
// field, so Edited keeps that line.
std::string KeyOf(const std::string& line) {
  const size_t eq = line.find(" = ");
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

}  // namespace

std::string UserProfilePath() {
  return UserConfigFolder() + "printer.ini";
}

std::vector<std::string> PresetFolders() {
  return {ShippedPrinterFolder(), UserPrinterFolder()};
}

TPrinterSettingsDialog::TPrinterSettingsDialog(QWidget* parent, const tPrinterProfile& profile,
                                               std::string saveTo,
                                               std::vector<tPrinterPreset> presets,
                                               std::function<void(const tPrinterProfile&)> accepted)
    : QDialog(parent),
      profile_(profile),
      saveTo_(std::move(saveTo)),
      presets_(std::move(presets)),
      accepted_(std::move(accepted)) {
  setObjectName(QStringLiteral("PrinterSettingsDialog"));
  setWindowTitle(QStringLiteral("Printer settings"));
  auto* form = new QFormLayout;  // owned by the dialog's layout
  PrinterBox = new QComboBox(this);
  PrinterBox->setObjectName(QStringLiteral("PrinterPreset"));
  PrinterBox->addItem(QString::fromStdString(profile.printerName) + QStringLiteral(" (current)"));
  for (const tPrinterPreset& p : presets_) PrinterBox->addItem(QString::fromStdString(p.name));
  form->addRow(QStringLiteral("Printer"), PrinterBox);
  const auto add = [&](const char* key, const QString& label) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(key));
    form->addRow(label, edit);
    fields_.push_back({key, label, edit});
  };
  add("display_width", QStringLiteral("Plate width (mm)"));
  add("display_height", QStringLiteral("Plate depth (mm)"));
  add("display_pixels_x", QStringLiteral("Pixels across"));
  add("display_pixels_y", QStringLiteral("Pixels down"));
  add("layer_height", QStringLiteral("Layer height (mm)"));
  add("faded_layers", QStringLiteral("Faded layers"));
  add("first_exposure", QStringLiteral("First layers' exposure (s)"));
  add("exposure", QStringLiteral("Exposure (s)"));
  Show(profile_);
  // activated comes only from the user's choice, and also when the same entry is picked again,
  // which reloads that preset over the edits.
  connect(PrinterBox, &QComboBox::activated, this,
          [this](int index) { Application.Guard([&] { ChoosePreset(index); }); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Application.Guard([&] { Ok(); }); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// Each field shows the profile file's own text of its value.
void TPrinterSettingsDialog::Show(const tPrinterProfile& profile) {
  const std::string text = PrinterProfileText(profile);
  for (const tField& f : fields_) {
    // The newline ties the key to the start of a line; without it "exposure = " would also be
    // found inside "first_exposure = ".
    const std::string marker = std::string("\n") + f.key + " = ";
    const size_t at = text.find(marker);
    if (at == std::string::npos) continue;
    const size_t from = at + marker.size();
    // On a last line without a newline, find gives npos and the count is huge, which substr cuts
    // to the end of the text.
    f.edit->setText(QString::fromStdString(text.substr(from, text.find('\n', from) - from)));
  }
}

// A preset replaces every value, also those the dialog does not show (orientation, mirroring,
// tilt times, ranges); the user's copy keeps its name.
void TPrinterSettingsDialog::ChoosePreset(int index) {
  // Entry 0 is the current printer and leaves the fields alone; entry 1 is presets_[0].
  if (index <= 0 || index > static_cast<int>(presets_.size())) return;
  // If the load throws, profile_ and the fields stay as they were.
  profile_ = LoadPrinterProfile(presets_[static_cast<size_t>(index - 1)].path);
  Show(profile_);
}

// The edits go through the profile file's reader with the rest of the printer's values, so the
// dialog takes exactly what a file may hold, with the same number notation and ranges.
tPrinterProfile TPrinterSettingsDialog::Edited() const {
  std::string text;
  const std::string all = PrinterProfileText(profile_);
  for (size_t at = 0; at < all.size();) {
    const size_t eol = all.find('\n', at);
    const std::string line = all.substr(at, eol - at);
    at = eol == std::string::npos ? all.size() : eol + 1;
    const std::string key = KeyOf(line);
    const bool edited =
        std::any_of(fields_.begin(), fields_.end(), [&](const tField& f) { return key == f.key; });
    // Lines the fields replace are left out here and added once below, so no key appears with both
    // its old and its new value.
    if (!edited) text += line + "\n";
  }
  for (const tField& f : fields_)
    text += std::string(f.key) + " = " + f.edit->text().trimmed().toStdString() + "\n";
  try {
    return ParsePrinterProfile(text, "");
  } catch (const EProfileError& e) {
    // Swaps the file's key for the label the user sees, as in "Exposure (s): " and then the
    // reason.
    for (const tField& f : fields_) {
      if (e.Message().find(std::string("key \"") + f.key + "\": ") != std::string::npos)
        throw EProfileError(f.label.toStdString() + ": " + Reason(e.Message(), f.key));
    }
    // The error names none of the shown fields, so it goes on unchanged.
    throw;
  }
}

void TPrinterSettingsDialog::Ok() {
  tPrinterProfile p;
  try {
    p = Edited();
  } catch (const EProfileError& e) {
    ShowMessage(QString::fromStdString(e.Message()));
    return;
  }
  // The folder may not exist yet, and saving needs it.
  QDir().mkpath(QFileInfo(QString::fromStdString(saveTo_)).absolutePath());
  SavePrinterProfile(p, saveTo_);  // a failure is reported and the dialog stays open
  // Reached only after the save succeeded, so the receiver does not get a profile that is not on
  // disk.
  accepted_(p);
  accept();
}
