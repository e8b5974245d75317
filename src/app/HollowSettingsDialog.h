#pragma once
// The hollowing settings the user chooses: wall, closing distance, accuracy, the drain holes
// (automatic or none) and their diameter. OK checks each value against its range, saves the
// user's settings file beside the support settings and closes; a bad value is named in a
// message and the dialog stays open. Numbers use "." whatever the user's locale.

#include <QDialog>
#include <string>
#include <vector>

#include "Hollow.h"
#include "SettingsFields.h"

class QCheckBox;
class QLineEdit;

class THollowSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // saveTo: the settings file written on OK.
  THollowSettingsDialog(QWidget* parent, const tHollowSettings& settings, std::string saveTo);

  // The settings the edits describe; raises ESupportError naming the first bad value.
  tHollowSettings Edited() const;

  QCheckBox* HolesBox = nullptr;

 private:
  void Ok();

  std::string saveTo_;
  TSettingsFields<tHollowSettings> fields_;
};

std::string UserHollowSettingsPath();
// The user's hollowing settings, or the defaults when there is no file; raises ESupportError
// for a file that cannot be used.
tHollowSettings LoadUserHollowSettings();
// Opens the dialog over window on the user's settings; a file that cannot be used is said so,
// and the dialog starts from the defaults.
void OpenHollowSettings(QWidget& window);
