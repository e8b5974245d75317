// The main program: start the application, create the main window, run the loop until the
// main window closes. A failure while starting is reported and ends the program.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "Main_1F.h"
#include "controls/Forms.h"

namespace {

// Window tests run this program as a child process and read its message boxes from stderr
// instead of facing a modal box, followed by "started" once the loop runs.
bool MessagesToStderr() {
  return std::getenv("RQ7_MESSAGES_TO_STDERR") != nullptr;
}

void PrintLine(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  std::fflush(stderr);
}

std::unique_ptr<TForm1> CreateMainWindow() {
  try {
    return std::make_unique<TForm1>();
  } catch (const Exception& e) {
    ShowMessage(QString::fromStdString(e.Message()));
  } catch (const std::bad_alloc&) {
    ShowMessage(QStringLiteral("Out of memory"));
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (MessagesToStderr())
    SetMessageHook([](const QString& text) { PrintLine("message: " + text); });
  std::unique_ptr<TForm1> form = CreateMainWindow();
  if (!form) return EXIT_FAILURE;
  form->show();
  if (MessagesToStderr()) QTimer::singleShot(0, [] { PrintLine(QStringLiteral("started")); });
  return app.exec();
}
