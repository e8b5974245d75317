/*
 * Stacks a settings form over its buttons: Cancel rejects the dialog at once, while OK only runs
 * the given callback, which must accept the dialog itself to close it.
 */
#include "SettingsFields.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "controls/Forms.h"

void LayOutSettingsDialog(QDialog& dialog, QFormLayout* form, std::function<void()> ok) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog,
                   [ok = std::move(ok)] { Application.Guard(ok); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);
}
