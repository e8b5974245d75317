#pragma once
// The open dialog. Execute shows a modal file dialog, or asks the installed answer hook, so
// tests can answer it without a modal window.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

// Returns the chosen file (UTF-8 path), or nothing for a cancelled dialog.
using TOpenDialogHook = std::function<std::optional<std::string>(const QString& filter)>;

class TOpenDialog : public QObject {
  Q_OBJECT
 public:
  explicit TOpenDialog(QObject* owner) : QObject(owner) {}
  // Filter in the form "Name|pattern[;pattern][|Name|pattern...]".
  QString Filter;
  std::string FileName;
  // True when the user chose a file; FileName then holds its full path.
  bool Execute();
};

// Installs an answer hook for every open dialog; an empty hook restores the modal dialog.
// Returns the previous hook.
TOpenDialogHook SetOpenDialogHook(TOpenDialogHook hook);
