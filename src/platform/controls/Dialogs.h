#pragma once
// The open dialog. Execute shows a modal file dialog, or asks the installed answer hook, so
// tests can answer it without a modal window.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Returns the chosen file (UTF-8 path), or nothing for a cancelled dialog.
using TOpenDialogHook = std::function<std::optional<std::string>(const QString& filter)>;

class TOpenDialog : public QObject {
  Q_OBJECT
 public:
  explicit TOpenDialog(QObject* owner) : QObject(owner) {}
  // Filter in the form "Name|pattern[;pattern][|Name|pattern...]".
  QString Filter;
  std::string FileName;
  // Lets the user choose several files at once; Files then lists them all.
  bool AllowMultiSelect = false;
  std::vector<std::string> Files;
  // True when the user chose a file; FileName then holds the (first) full path and Files every
  // chosen one.
  bool Execute();
};

// Installs an answer hook for every open dialog; an empty hook restores the modal dialog.
// Returns the previous hook.
TOpenDialogHook SetOpenDialogHook(TOpenDialogHook hook);

// The answer hook of a dialog that allows several files: the chosen paths, or nothing for a
// cancelled dialog. Without it such a dialog asks the one-file hook.
using TOpenFilesDialogHook =
    std::function<std::optional<std::vector<std::string>>(const QString& filter)>;
TOpenFilesDialogHook SetOpenFilesDialogHook(TOpenFilesDialogHook hook);

// The save dialog's answer hook: gets the proposed path and the filter, returns the chosen
// path or nothing for a cancelled dialog.
using TSaveDialogHook =
    std::function<std::optional<std::string>(const std::string& proposed, const QString& filter)>;

// A modal save dialog (asking before overwriting a file) proposing the given path, or the
// installed hook's answer. Returns the chosen UTF-8 path, or nothing when cancelled. A name
// without an extension gets the filter's first one; when the dialog did not add it itself and
// a file of that name exists, the user is asked before it is replaced (No: nothing chosen).
std::optional<std::string> ExecuteSaveDialog(const QString& title, const std::string& proposed,
                                             const QString& filter);

// The answer hook of a Yes/No question: returns true for Yes.
using TQuestionHook = std::function<bool(const QString& text)>;
// Installs an answer hook for every question; an empty hook restores the modal box.
// Returns the previous hook.
TQuestionHook SetQuestionHook(TQuestionHook hook);

// Installs an answer hook for every save dialog; an empty hook restores the modal dialog.
// Returns the previous hook.
TSaveDialogHook SetSaveDialogHook(TSaveDialogHook hook);
