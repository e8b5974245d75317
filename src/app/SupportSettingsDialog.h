#pragma once
// The support settings the user chooses: density, tip diameter, elevation and the pad. OK
// checks every value against its range, saves the user's settings file and hands them on; a
// bad value is named in a message and the dialog stays open. Numbers are shown and read with
// "." as the decimal separator whatever the user's locale, as the settings file holds them.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "SettingsFields.h"
#include "SupportSettings.h"

class QCheckBox;
class QLineEdit;

class TSupportSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // saveTo: the settings file written on OK; accepted gets the saved settings.
  TSupportSettingsDialog(QWidget* parent, const tSupportSettings& settings, std::string saveTo,
                         std::function<void(const tSupportSettings&)> accepted = {});

  // The settings the edits describe; raises ESupportError naming the first bad value.
  tSupportSettings Edited() const;

  QCheckBox* PadBox = nullptr;

 private:
  void Ok();

  tSupportSettings settings_;  // what the edits start from; the values not shown stay
  std::string saveTo_;
  std::function<void(const tSupportSettings&)> accepted_;
  TSettingsFields<tSupportSettings> fields_;
};

// Where the user's support settings are kept, beside the user's printer profile; the file may
// not exist yet.
std::string UserSupportSettingsPath();
// The user's support settings, or the defaults when there is no file; raises ESupportError for
// a file that cannot be used.
tSupportSettings LoadUserSupportSettings();
void SaveUserSupportSettings(const tSupportSettings& settings);
// Opens the dialog over window on the user's settings; OK saves them. A file that cannot be
// used is said so, and the dialog starts from the defaults.
void OpenSupportSettings(QWidget& window);
