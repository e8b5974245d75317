#pragma once
// The application object: event processing during long work, message boxes, and the report
// of an exception that leaves an event handler. Message boxes go through one replaceable
// hook so tests and tools can record them instead of blocking on a modal box.

#include <QLocale>
#include <QString>
#include <functional>

#include "rtl/SysUtils.h"

using TMessageHook = std::function<void(const QString& text)>;

class TApplication {
 public:
  // Handles every pending event (repaints, timers, input) and returns; raises EAbort once
  // after Terminate, so long work that calls it stops at its next step.
  void ProcessMessages();
  // Asks the running long work to stop (the main window is closing).
  void Terminate() { terminating_ = true; }
  // Shows an exception that left an event handler; the loop carries on.
  void ShowException(const Exception& e);
  // Runs a handler; any exception is reported (EAbort silently) and does not leave it, so none
  // crosses the event loop.
  void Guard(const std::function<void()>& handler);
  // The text reported for an exception that is not one of the platform's.
  static QString ForeignExceptionText(const std::exception& e);
  static QString UnknownExceptionText();

 private:
  bool terminating_ = false;
};

extern TApplication Application;

// The number separators of a locale: its group separator as it is (UTF-8), its decimal
// separator when that is a single ASCII character, else ".".
TFormatSettings LocaleFormatSettings(const QLocale& locale);

// Modal message box, or the installed hook.
void ShowMessage(const QString& text);
// Installs a hook for every message box; an empty hook restores the modal box.
// Returns the previous hook.
TMessageHook SetMessageHook(TMessageHook hook);
