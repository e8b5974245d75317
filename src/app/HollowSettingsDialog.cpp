/*
 * Loads the hollowing settings from the user's hollow.ini, puts them into a form and writes them
 * back on OK. Each number in the form is tied to its struct member through fields_, which Edited()
 * reads back; the check box is carried over by hand. Ok() writes only what Edited() returns, so
 * values that fail the check do not reach the file. The dialog is opened without blocking, so
 * OpenHollowSettings() returns while it is still on screen.
 */
#include "HollowSettingsDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>

#include "HollowSettingsFile.h"
#include "controls/Forms.h"
#include "rtl/ConfigFolder.h"

std::string UserHollowSettingsPath() {
  return UserConfigFolder() + "hollow.ini";
}

tHollowSettings LoadUserHollowSettings() {
  const std::string path = UserHollowSettingsPath();
  return FileExists(path) ? LoadHollowSettings(path) : tHollowSettings{};
}

void OpenHollowSettings(QWidget& window) {
  tHollowSettings settings;
  try {
    settings = LoadUserHollowSettings();
  } catch (const ESupportError& e) {
    // The exception came before the assignment, so settings still holds the defaults the dialog
    // then opens with.
    ShowMessage(QString::fromStdString(e.Message()));
  }
  auto* dialog = new THollowSettingsDialog(&window, settings, UserHollowSettingsPath());
  dialog->setAttribute(Qt::WA_DeleteOnClose);  // owned by the window until it closes
  dialog->open();
}

THollowSettingsDialog::THollowSettingsDialog(QWidget* parent, const tHollowSettings& settings,
                                             std::string saveTo)
    : QDialog(parent), saveTo_(std::move(saveTo)) {
  setObjectName(QStringLiteral("HollowSettingsDialog"));
  setWindowTitle(QStringLiteral("Hollow settings"));
  auto* form = new QFormLayout;  // owned by the dialog's layout
  const auto add = [&](const char* name, double tHollowSettings::*value, const QString& label) {
    fields_.Add(*this, *form, name, value, label, settings);
  };
  add("wall", &tHollowSettings::wallMm, QStringLiteral("Wall thickness (mm)"));
  add("closing", &tHollowSettings::closingMm, QStringLiteral("Closing distance (mm)"));
  add("accuracy", &tHollowSettings::accuracyMm, QStringLiteral("Accuracy (mm)"));
  HolesBox = new QCheckBox(QStringLiteral("Drain holes at the floor of each cavity"), this);
  HolesBox->setObjectName(QStringLiteral("drain_holes"));
  HolesBox->setChecked(settings.drainHoles);
  form->addRow(QString(), HolesBox);
  add("hole_diameter", &tHollowSettings::holeDiameterMm, QStringLiteral("Hole diameter (mm)"));
  LayOutSettingsDialog(*this, form, [this] { Ok(); });
}

tHollowSettings THollowSettingsDialog::Edited() const {
  tHollowSettings s;
  fields_.Read(s);
  s.drainHoles = HolesBox->isChecked();
  try {
    CheckHollowSettings(s);  // its message names the setting
  } catch (const EHollowError& e) {
    // Raised anew as ESupportError, the type Ok() catches around Edited().
    throw ESupportError(e.Message());
  }
  return s;
}

void THollowSettingsDialog::Ok() {
  tHollowSettings s;
  try {
    s = Edited();
  } catch (const ESupportError& e) {
    ShowMessage(QString::fromStdString(e.Message()));
    return;
  }
  // Makes the folder first, since it may not exist before the first save.
  QDir().mkpath(QFileInfo(QString::fromStdString(saveTo_)).absolutePath());
  SaveHollowSettings(s, saveTo_);  // a failure is reported and the dialog stays open
  accept();
}
