// The main program: start the application, create the main window and the hidden slicing
// window, open the model files named on the command line, run the loop until the main window
// closes. A failure while starting is reported and ends the program.
#include <QApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "Main_1F.h"
#include "SlicingForm.h"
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
  } catch (const std::exception& e) {
    ShowMessage(TApplication::ForeignExceptionText(e));
  } catch (...) {
    ShowMessage(TApplication::UnknownExceptionText());
  }
  return nullptr;
}

// One line per window, "window <caption> shown" or "... hidden", in caption order.
void PrintWindows() {
  QStringList lines;
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (const auto* form = qobject_cast<const TForm*>(w)) {
      lines << QStringLiteral("window %1 %2")
                   .arg(form->Caption(), form->isVisible() ? "shown" : "hidden");
    }
  }
  lines.sort();
  for (const QString& line : lines) PrintLine(line);
}

// One line per row of the object list, in list order.
void PrintRows(const TForm1& form) {
  for (int i = 0; i < form.ListBox1->count(); ++i)
    PrintLine(QStringLiteral("row ") + form.ListBox1->item(i)->text());
}

// The arguments after the program's name, as full paths from the working directory.
std::vector<std::string> StartFiles(const QStringList& arguments) {
  std::vector<std::string> files;
  for (qsizetype i = 1; i < arguments.size(); ++i)
    files.push_back(QFileInfo(arguments[i]).absoluteFilePath().toStdString());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  SetParamStr0(argv[0]);  // where the shipped profile lies when /proc is not mounted
  QApplication app(argc, argv);
  // Numbers are grouped as the user's locale does; the plate's load sets the decimal point.
  FormatSettings = LocaleFormatSettings(QLocale::system());
  if (MessagesToStderr())
    SetMessageHook([](const QString& text) { PrintLine("message: " + text); });
  std::unique_ptr<TForm1> form = CreateMainWindow();
  if (!form) return EXIT_FAILURE;
  // Hidden until the tool panel's Button4 opens it.
  const auto slicing = std::make_unique<TForm2>();
  form->show();
  // The files load once the window shows, under its progress ring.
  QTimer::singleShot(0, form.get(), [&form, files = StartFiles(QApplication::arguments())] {
    if (!files.empty()) Application.Guard([&] { form->AddFiles(files); });
    if (MessagesToStderr()) {
      PrintRows(*form);
      PrintWindows();
      PrintLine(QStringLiteral("started"));
    }
  });
  return app.exec();
}
