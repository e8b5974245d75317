/*
 * Runs the file dialogs and lets a replaceable hook answer instead of each modal window. Each hook
 * lives in a function-local static, and its Set function swaps it and hands back the old one, so a
 * caller can restore it. TOpenDialog::Execute goes through AskForFiles; ExecuteSaveDialog goes
 * through AskForName, then completes the extension and may call Ask. A cancelled dialog travels up
 * as nullopt.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Built on first use, so a hook can be installed even while other globals are still being
// initialized.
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

TQuestionHook& QuestionHook() {
  static TQuestionHook hook;
  return hook;
}

// Closing the box without choosing Yes counts as No.
bool Ask(const QString& text) {
  if (QuestionHook()) return QuestionHook()(text);
  return QMessageBox::question(QApplication::activeWindow(), QString(), text) == QMessageBox::Yes;
}

// The extension of the filter's first pattern ("Layers|*.sl1" gives "sl1"), if it has one.
QString DefaultSuffix(const QString& filter) {
  // Names and patterns alternate, so parts[1] holds the first pattern list.
  const QStringList parts = filter.split('|');
  if (parts.size() < 2) return {};
  // Accepts one plain extension only: "*.*" or "*.tar.gz" gives an empty suffix, and then no
  // extension is added to the name.
  static const QRegularExpression kPlain(QStringLiteral("^\\*\\.([A-Za-z0-9]+)$"));
  const QRegularExpressionMatch m = kPlain.match(parts[1].split(';').front());
  return m.hasMatch() ? m.captured(1) : QString();
}

// "STL|*.stl" becomes Qt's "STL (*.stl)".
QString QtFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  // The i + 1 bound drops a trailing name without a pattern. "A|*.a;*.b|C|*.c" becomes "A (*.a
  // *.b);;C (*.c)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
  return out.join(QStringLiteral(";;"));
}

}  // namespace

namespace {

std::optional<std::vector<std::string>> AskForFiles(const QString& filter, bool several) {
  // Both hooks are tried before a window opens, and the one-file hook's answer is wrapped in a
  // list of one.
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
  // Qt reports a cancelled dialog as an empty result; callers see it as nullopt.
  if (names.isEmpty()) return std::nullopt;
  std::vector<std::string> files;
  for (const QString& name : names) files.push_back(name.toStdString());
  return files;
}

}  // namespace

bool TOpenDialog::Execute() {
  std::optional<std::vector<std::string>> chosen = AskForFiles(Filter, AllowMultiSelect);
  // A hook may also answer with an empty list, and front() below needs an element. On false,
  // FileName and Files keep their earlier values.
  if (!chosen || chosen->empty()) return false;
  Files = std::move(*chosen);
  FileName = Files.front();
  return true;
}

TOpenFilesDialogHook SetOpenFilesDialogHook(TOpenFilesDialogHook hook) {
  // The moved-from hook has an unspecified state, so it must be assigned at once.
  TOpenFilesDialogHook previous = std::move(FilesHook());
  FilesHook() = std::move(hook);
  return previous;
}

TOpenDialogHook SetOpenDialogHook(TOpenDialogHook hook) {
  TOpenDialogHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

namespace {

std::optional<std::string> AskForName(const QString& title, const std::string& proposed,
                                      const QString& filter) {
  // The hook's answer is returned as it is; ExecuteSaveDialog still completes its extension.
  if (SaveHook()) return SaveHook()(proposed, filter);
  // The dialog adds the extension itself, so its question about replacing a file is about
  // the file that would be written.
  QFileDialog dialog(QApplication::activeWindow(), title, QString::fromStdString(proposed),
                     QtFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(DefaultSuffix(filter));
  dialog.selectFile(QString::fromStdString(proposed));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString name = dialog.selectedFiles().front();
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

}  // namespace

std::optional<std::string> ExecuteSaveDialog(const QString& title, const std::string& proposed,
                                             const QString& filter) {
  std::optional<std::string> chosen = AskForName(title, proposed, filter);
  if (!chosen || chosen->empty()) return std::nullopt;
  const QString suffix = DefaultSuffix(filter);
  QFileInfo file(QString::fromStdString(*chosen));
  // Any extension the user typed is kept: with the suffix "sl1", "part.v2" stays as it is, while
  // "part" becomes "part.sl1".
  if (suffix.isEmpty() || !file.suffix().isEmpty()) return chosen;
  // A dialog that left the extension off asked about another name than the one written.
  *chosen += "." + suffix.toStdString();
  // file still describes the name without the extension, so it is pointed at the completed one
  // before the check.
  file.setFile(QString::fromStdString(*chosen));
  if (file.exists() &&
      !Ask(QStringLiteral("%1 already exists. Do you want to replace it?").arg(file.fileName())))
    return std::nullopt;
  return chosen;
}

TQuestionHook SetQuestionHook(TQuestionHook hook) {
  TQuestionHook previous = std::move(QuestionHook());
  QuestionHook() = std::move(hook);
  return previous;
}

TSaveDialogHook SetSaveDialogHook(TSaveDialogHook hook) {
  TSaveDialogHook previous = std::move(SaveHook());
  SaveHook() = std::move(hook);
  return previous;
}
