#include "PrinterSettingsDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "controls/Forms.h"

namespace {

// A value's text in the profile file's own notation, read in the user's notation first.
std::string FileNotation(const QString& typed) {
  const QString t = typed.trimmed();
  bool ok = false;
  const double v = QLocale().toDouble(t, &ok);
  if (ok) return NumberText(v);
  const double c = QLocale::c().toDouble(t, &ok);
  return ok ? NumberText(c) : t.toStdString();
}

// The reason at the end of the profile reader's message, after the key it names.
std::string Reason(const std::string& message, const char* key) {
  const std::string marker = std::string("key \"") + key + "\": ";
  const size_t at = message.find(marker);
  return at == std::string::npos ? message : message.substr(at + marker.size());
}

}  // namespace

std::string UserProfilePath() {
  return (QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
          QStringLiteral("/printer.ini"))
      .toStdString();
}

TPrinterSettingsDialog::TPrinterSettingsDialog(QWidget* parent, const tPrinterProfile& profile,
                                               std::string saveTo,
                                               std::function<void(const tPrinterProfile&)> accepted)
    : QDialog(parent),
      profile_(profile),
      saveTo_(std::move(saveTo)),
      accepted_(std::move(accepted)) {
  setObjectName(QStringLiteral("PrinterSettingsDialog"));
  setWindowTitle(QStringLiteral("Printer settings"));
  auto* form = new QFormLayout;  // owned by the dialog's layout
  const QLocale locale;
  const auto add = [&](const char* key, const QString& label, double value) {
    auto* edit = new QLineEdit(locale.toString(value, 'g', 15), this);
    edit->setObjectName(QString::fromLatin1(key));
    form->addRow(label, edit);
    fields_.push_back({key, label, edit});
  };
  add("display_width", QStringLiteral("Plate width (mm)"), profile.displayWidthMm);
  add("display_height", QStringLiteral("Plate depth (mm)"), profile.displayHeightMm);
  add("display_pixels_x", QStringLiteral("Pixels across"), profile.pixelsX);
  add("display_pixels_y", QStringLiteral("Pixels down"), profile.pixelsY);
  add("layer_height", QStringLiteral("Layer height (mm)"), profile.layerHeightMm);
  add("bottom_layers", QStringLiteral("Bottom layers"), profile.bottomLayers);
  add("bottom_exposure", QStringLiteral("Bottom exposure (s)"), profile.bottomExposureS);
  add("exposure", QStringLiteral("Exposure (s)"), profile.exposureS);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Application.Guard([&] { Ok(); }); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// Each value goes through the profile file's reader, so the dialog takes exactly what a file
// may hold, with the same ranges.
tPrinterProfile TPrinterSettingsDialog::Edited() const {
  std::string text;
  for (const tField& f : fields_)
    text += std::string(f.key) + " = " + FileNotation(f.edit->text()) + "\n";
  for (const tField& f : fields_) {
    try {
      ParsePrinterProfile(std::string(f.key) + " = " + FileNotation(f.edit->text()), "");
    } catch (const EProfileError& e) {
      throw EProfileError(f.label.toStdString() + ": " + Reason(e.Message(), f.key));
    }
  }
  tPrinterProfile p = profile_;
  const tPrinterProfile all = ParsePrinterProfile(text, "");
  p.displayWidthMm = all.displayWidthMm;
  p.displayHeightMm = all.displayHeightMm;
  p.pixelsX = all.pixelsX;
  p.pixelsY = all.pixelsY;
  p.layerHeightMm = all.layerHeightMm;
  p.bottomLayers = all.bottomLayers;
  p.bottomExposureS = all.bottomExposureS;
  p.exposureS = all.exposureS;
  return p;
}

void TPrinterSettingsDialog::Ok() {
  tPrinterProfile p;
  try {
    p = Edited();
  } catch (const EProfileError& e) {
    ShowMessage(QString::fromStdString(e.Message()));
    return;
  }
  QDir().mkpath(QFileInfo(QString::fromStdString(saveTo_)).absolutePath());
  SavePrinterProfile(p, saveTo_);  // a failure is reported and the dialog stays open
  accepted_(p);
  accept();
}
