/*
 * Lets the user edit the support settings kept in a file of their own. OpenSupportSettings loads
 * that file and shows the dialog, whose constructor fills the fields from the loaded values. On
 * OK, Edited turns the fields back into settings and checks them; only then are they saved, handed
 * to the callback and the dialog accepted.
 */
#include "SupportSettingsDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>

#include "SupportSettingsFile.h"
#include "controls/Forms.h"
#include "rtl/ConfigFolder.h"

std::string UserSupportSettingsPath() {
  return UserConfigFolder() + "supports.ini";
}

tSupportSettings LoadUserSupportSettings() {
  const std::string path = UserSupportSettingsPath();
  return FileExists(path) ? LoadSupportSettings(path) : tSupportSettings{};
}

void SaveUserSupportSettings(const tSupportSettings& settings) {
  const std::string path = UserSupportSettingsPath();
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  SaveSupportSettings(settings, path);
}

void OpenSupportSettings(QWidget& window) {
  tSupportSettings settings;
  try {
    settings = LoadUserSupportSettings();
  } catch (const ESupportError& e) {
    // The load threw before the assignment, so settings still holds the defaults.
    ShowMessage(QString::fromStdString(e.Message()));
  }
  auto* dialog = new TSupportSettingsDialog(&window, settings, UserSupportSettingsPath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);  // owned by the window until it closes
  // Returns at once; the dialog has its own copy of settings, so the local may go.
  dialog->open();
}

TSupportSettingsDialog::TSupportSettingsDialog(
    QWidget* parent, const tSupportSettings& settings, std::string saveTo,
    std::function<void(const tSupportSettings&)> accepted)
    : QDialog(parent),
      settings_(settings),
      saveTo_(std::move(saveTo)),
      accepted_(std::move(accepted)) {
  setObjectName(QStringLiteral("SupportSettingsDialog"));
  setWindowTitle(QStringLiteral("Support settings"));
  auto* form = new QFormLayout;  // owned by the dialog's layout
  // Rows appear in the order of these calls, and Read goes through them in the same order, so the
  // topmost field that is not a number is the one reported.
  const auto add = [&](const char* name, double tSupportSettings::*value, const QString& label) {
    fields_.Add(*this, *form, name, value, label, settings_);
  };
  add("density", &tSupportSettings::density, QStringLiteral("Density"));
  add("tip_diameter", &tSupportSettings::tipDiameterMm, QStringLiteral("Tip diameter (mm)"));
  add("elevation", &tSupportSettings::elevationMm, QStringLiteral("Elevation (mm)"));
  PadBox = new QCheckBox(QStringLiteral("Pad under the supports"), this);
  PadBox->setObjectName(QStringLiteral("pad"));
  PadBox->setChecked(settings_.pad);
  form->addRow(QString(), PadBox);
  add("pad_thickness", &tSupportSettings::padThicknessMm, QStringLiteral("Pad thickness (mm)"));
  LayOutSettingsDialog(*this, form, [this] { Ok(); });
}

// The file's reader of numbers and its ranges, so the dialog takes exactly what a file may
// hold.
tSupportSettings TSupportSettingsDialog::Edited() const {
  tSupportSettings s = settings_;
  // Throws for text that is not a number, with the label in front, as in "Density: ...".
  fields_.Read(s);
  s.pad = PadBox->isChecked();
  CheckSupportSettings(s);  // its message names the setting
  return s;
}

void TSupportSettingsDialog::Ok() {
  tSupportSettings s;
  try {
    s = Edited();
  } catch (const ESupportError& e) {
    ShowMessage(QString::fromStdString(e.Message()));
    return;
  }
  // The folder may not exist before the first save.
  QDir().mkpath(QFileInfo(QString::fromStdString(saveTo_)).absolutePath());
  SaveSupportSettings(s, saveTo_);  // a failure is reported and the dialog stays open
  // Empty when opened by OpenSupportSettings, which passes no callback.
  if (accepted_) accepted_(s);
  accept();
}
