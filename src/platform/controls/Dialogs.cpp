#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace {

TOpenDialogHook& Hook() {
  static TOpenDialogHook hook;
  return hook;
}

TOpenFilesDialogHook& FilesHook() {
  static TOpenFilesDialogHook hook;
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

namespace {

std::optional<std::vector<std::string>> AskForFiles(const QString& filter, bool several) {
  if (several && FilesHook()) return FilesHook()(filter);
  if (Hook()) {
    std::optional<std::string> one = Hook()(filter);
    if (!one) return std::nullopt;
    return std::vector<std::string>{*one};
  }
  QStringList names;
  if (several) {
    names = QFileDialog::getOpenFileNames(QApplication::activeWindow(), QString(), QString(),
                                          QtFilter(filter));
  } else {
    const QString name = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(),
                                                      QString(), QtFilter(filter));
    if (!name.isEmpty()) names << name;
  }
  if (names.isEmpty()) return std::nullopt;
  std::vector<std::string> files;
  for (const QString& name : names) files.push_back(name.toStdString());
  return files;
}

}  // namespace

bool TOpenDialog::Execute() {
  std::optional<std::vector<std::string>> chosen = AskForFiles(Filter, AllowMultiSelect);
  if (!chosen || chosen->empty()) return false;
  Files = std::move(*chosen);
  FileName = Files.front();
  return true;
}

TOpenFilesDialogHook SetOpenFilesDialogHook(TOpenFilesDialogHook hook) {
  TOpenFilesDialogHook previous = std::move(FilesHook());
  FilesHook() = std::move(hook);
  return previous;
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
