#pragma once
// The printer settings: a printer preset to start from, and the screen (plate size and
// pixels), the layer height, the faded layers and the exposures of the user's own copy. OK
// checks every value against the printer's ranges, saves the copy and hands it on; a bad value
// is named in a message and the dialog stays open. Numbers are shown and read with "." as the
// decimal separator whatever the user's locale, as the profile files hold them.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "PrinterPresets.h"
#include "PrinterProfile.h"

class QComboBox;
class QLineEdit;

class TPrinterSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // saveTo: the profile file written on OK; presets: the printers to choose from; accepted
  // gets the saved profile.
  TPrinterSettingsDialog(QWidget* parent, const tPrinterProfile& profile, std::string saveTo,
                         std::vector<tPrinterPreset> presets,
                         std::function<void(const tPrinterProfile&)> accepted);

  // The profile the edits describe; raises EProfileError naming the first bad value.
  tPrinterProfile Edited() const;

  QComboBox* PrinterBox = nullptr;  // the current printer first, then every preset

 private:
  struct tField {
    const char* key;  // the profile file's key, which also checks the range
    QString label;
    QLineEdit* edit;
  };
  void Ok();
  void ChoosePreset(int index);
  void Show(const tPrinterProfile& profile);

  tPrinterProfile profile_;  // what the edits start from: the current printer or a preset
  std::string saveTo_;
  std::vector<tPrinterPreset> presets_;
  std::function<void(const tPrinterProfile&)> accepted_;
  std::vector<tField> fields_;
};

// Where the user's printer profile is kept; the file may not exist yet.
std::string UserProfilePath();
// The folders of the presets: the shipped one beside the program, then the user's own.
std::vector<std::string> PresetFolders();
