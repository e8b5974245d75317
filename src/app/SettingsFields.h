#pragma once
// The number fields of a settings dialog (the support and hollow settings): each a line edit in
// a form, shown and read with the settings files' reader of numbers, so a dialog takes exactly
// what its file may hold, "." decimals in every locale.

#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <functional>
#include <vector>

#include "SupportSettings.h"
#include "SupportSettingsFile.h"

template <class S>
class TSettingsFields {
 public:
  // A row of form: label, and an edit named name that starts from from's value.
  void Add(QDialog& dialog, QFormLayout& form, const char* name, double S::*value,
           const QString& label, const S& from) {
    auto* edit = new QLineEdit(QString::fromStdString(SupportSettingText(from.*value)), &dialog);
    edit->setObjectName(QString::fromLatin1(name));
    form.addRow(label, edit);
    fields_.push_back({value, label, edit});
  }
  // Each field's number into s; raises ESupportError "<label>: <why>" for one that is not one.
  void Read(S& s) const {
    for (const tField& f : fields_) {
      try {
        s.*(f.value) = SupportSettingNumber(f.edit->text().trimmed().toStdString());
      } catch (const ESupportError& e) {
        throw ESupportError(f.label.toStdString() + ": " + e.Message());
      }
    }
  }

 private:
  struct tField {
    double S::*value;
    QString label;
    QLineEdit* edit;
  };
  std::vector<tField> fields_;
};

// The form over an OK and Cancel row as the dialog's layout; OK runs ok under the error report.
void LayOutSettingsDialog(QDialog& dialog, QFormLayout* form, std::function<void()> ok);
