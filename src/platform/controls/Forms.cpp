/*
 * Keeps long work responsive and stoppable, and turns exceptions into message boxes. Terminate
 * sets a flag that ProcessMessages converts to EAbort, which unwinds the work up to Guard;
 * everything Guard reports ends in ShowMessage, where the hook or the modal box takes it.
 */
#include "Forms.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

TApplication Application;

namespace {

TMessageHook& Hook() {
  static TMessageHook hook;
  return hook;
}

}  // namespace

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The exchange clears the flag before the throw, so one Terminate stops one piece of work and
  // later calls run normally.
  if (std::exchange(terminating_, false)) throw EAbort("Operation aborted");
}

void TApplication::ShowException(const Exception& e) {
  ShowMessage(QString::fromStdString(e.Message()));
}

// Handlers are tried in order, so bad_alloc must stand before its base std::exception to get its
// own text.
void TApplication::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const EAbort&) {
    // Work stopped on request: nothing to tell.
  } catch (const Exception& e) {
    ShowException(e);
  } catch (const std::bad_alloc&) {
    ShowException(EOutOfMemory("Out of memory"));
  } catch (const std::exception& e) {
    ShowMessage(ForeignExceptionText(e));
  } catch (...) {
    ShowMessage(UnknownExceptionText());
  }
}

QString TApplication::ForeignExceptionText(const std::exception& e) {
  const QString what = QString::fromUtf8(e.what());
  return what.isEmpty() ? UnknownExceptionText() : what;
}

QString TApplication::UnknownExceptionText() {
  return QStringLiteral("An unexpected error occurred");
}

TFormatSettings LocaleFormatSettings(const QLocale& locale) {
  TFormatSettings settings;
  const QString point = locale.decimalPoint();
  // The setting holds a single char, so a separator outside printable ASCII leaves the default in
  // place.
  if (point.size() == 1 && point[0].unicode() > 0x20 && point[0].unicode() < 0x7F)
    settings.DecimalSeparator = static_cast<char>(point[0].unicode());
  settings.ThousandSeparator = locale.groupSeparator().toStdString();
  return settings;
}

void ShowMessage(const QString& text) {
  if (Hook()) {
    Hook()(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

TMessageHook SetMessageHook(TMessageHook hook) {
  TMessageHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}
