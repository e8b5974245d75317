#pragma once
// The printer settings: the screen (plate size and pixels), the layer height, the bottom layers
// and the exposures. OK checks every value, saves the profile and hands it on; a bad value is
// named in a message and the dialog stays open.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "PrinterProfile.h"

class QLineEdit;

class TPrinterSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // saveTo: the profile file written on OK; accepted gets the saved profile.
  TPrinterSettingsDialog(QWidget* parent, const tPrinterProfile& profile, std::string saveTo,
                         std::function<void(const tPrinterProfile&)> accepted);

  // The profile the edits describe; raises EProfileError naming the first bad value.
  tPrinterProfile Edited() const;

 private:
  struct tField {
    const char* key;  // the profile file's key, which also checks the range
    QString label;
    QLineEdit* edit;
  };
  void Ok();

  tPrinterProfile profile_;
  std::string saveTo_;
  std::function<void(const tPrinterProfile&)> accepted_;
  std::vector<tField> fields_;
};

// Where the user's printer profile is kept; the file may not exist yet.
std::string UserProfilePath();
