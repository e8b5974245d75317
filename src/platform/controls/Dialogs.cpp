#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace {

TOpenDialogHook& Hook() {
  static TOpenDialogHook hook;
  return hook;
}

TSaveDialogHook& SaveHook() {
  static TSaveDialogHook hook;
  return hook;
}

// "STL|*.stl" becomes Qt's "STL (*.stl)".
QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  return out.join(QStringLiteral(";;"));
}

}  // namespace

bool TOpenDialog::Execute() {
  std::optional<std::string> chosen;
  if (Hook()) {
    chosen = Hook()(Filter);
  } else {
    const QString name = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                                      QString(), QtFilter(Filter));
    if (!name.isEmpty()) chosen = name.toStdString();
  }
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

TOpenDialogHook SetOpenDialogHook(TOpenDialogHook hook) {
  TOpenDialogHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

std::optional<std::string> ExecuteSaveDialog(const QString& title, const std::string& proposed,
                                             const QString& filter) {
  if (SaveHook()) return SaveHook()(proposed, filter);
  const QString name = QFileDialog::getSaveFileName(
      QApplication::activeWindow(), title, QString::fromStdString(proposed), QtFilter(filter));
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

TSaveDialogHook SetSaveDialogHook(TSaveDialogHook hook) {
  TSaveDialogHook previous = std::move(SaveHook());
  SaveHook() = std::move(hook);
  return previous;
}
