#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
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

TQuestionHook& QuestionHook() {
  static TQuestionHook hook;
  return hook;
}

bool Ask(const QString& text) {
  if (QuestionHook()) return QuestionHook()(text);
  return QMessageBox::question(QApplication::activeWindow(), QString(), text) == QMessageBox::Yes;
}

// The extension of the filter's first pattern ("Layers|*.sl1" gives "sl1"), if it has one.
QString DefaultSuffix(const QString& filter) {
  const QStringList parts = filter.split('|');
  if (parts.size() < 2) return {};
  static const QRegularExpression kPlain(QStringLiteral("^\\*\\.([A-Za-z0-9]+)$"));
  const QRegularExpressionMatch m = kPlain.match(parts[1].split(';').front());
  return m.hasMatch() ? m.captured(1) : QString();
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

namespace {

std::optional<std::string> AskForName(const QString& title, const std::string& proposed,
                                      const QString& filter) {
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
  if (suffix.isEmpty() || !file.suffix().isEmpty()) return chosen;
  // A dialog that left the extension off asked about another name than the one written.
  *chosen += "." + suffix.toStdString();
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
