/*
 * Checks that Application.Guard turns whatever a handler throws into one message and returns
 * normally, and that LocaleFormatSettings takes its separators from the given locale. Messages are
 * caught by a hook that MessageRecorder installs, so they can be compared as text.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <new>
#include <stdexcept>

#include "controls/Forms.h"

namespace {

// Records message boxes for a test's scope.
class MessageRecorder {
 public:
  // SetMessageHook hands back the hook it replaces, and the destructor puts that one back.
  // messages is declared before previous_, so the list exists before the hook can append to it.
  MessageRecorder()
      : previous_(SetMessageHook([this](const QString& text) { messages << text; })) {}
  ~MessageRecorder() { SetMessageHook(std::move(previous_)); }
  QStringList messages;

 private:
  TMessageHook previous_;
};

}  // namespace

TEST(ApplicationGuard, ReportsEveryExceptionAndLetsNoneOut) {
  struct Case {
    const char* name;
    std::function<void()> handler;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"platform", [] { throw EConvertError("'x' is not a valid floating point value"); },
       "'x' is not a valid floating point value"},
      {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory"},
      {"standard", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"standard without text", [] { throw std::runtime_error(""); },
       "An unexpected error occurred"},
      {"anything else", [] { throw 42; }, "An unexpected error occurred"},
      {"no exception", [] {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageRecorder recorder;
    EXPECT_NO_THROW(Application.Guard(c.handler));
    // A second message would bring in the separator and fail the comparison.
    EXPECT_EQ(recorder.messages.join(QStringLiteral(" | ")).toStdString(),
              c.message ? c.message : "");
  }
}

TEST(LocaleFormatSettings, TakesTheLocaleSeparators) {
  struct Case {
    QLocale locale;
    char decimal;
    const char* thousands;
  };
  // The decimal separator is a single char, so Arabic, whose own mark U+066B does not fit, expects
  // '.'. Thousands separators are text: U+202F takes three bytes in UTF-8.
  for (const Case& c :
       {Case{QLocale::c(), '.', ","}, Case{QLocale(QLocale::German, QLocale::Germany), ',', "."},
        Case{QLocale(QLocale::French, QLocale::France), ',', "\u202F"},
        Case{QLocale(QLocale::Arabic, QLocale::Egypt), '.', "\u066C"}}) {
    SCOPED_TRACE(c.locale.name().toStdString());
    const TFormatSettings settings = LocaleFormatSettings(c.locale);
    EXPECT_EQ(settings.DecimalSeparator, c.decimal);
    EXPECT_EQ(settings.ThousandSeparator, c.thousands);
  }
}
