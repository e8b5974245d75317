#pragma once
// Runtime library: the exception family, number formats and conversions, file-name helpers.
// Standard C++ only, so everything above it can be tested without Qt.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// Base of every failure the system raises; handlers report ClassName() and Message().
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual const char* ClassName() const { return "Exception"; }
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define RQ7_EXCEPTION_CLASS(Name, Base)                      \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

RQ7_EXCEPTION_CLASS(EStreamError, Exception);
RQ7_EXCEPTION_CLASS(EFOpenError, EStreamError);
RQ7_EXCEPTION_CLASS(EReadError, EStreamError);
RQ7_EXCEPTION_CLASS(EParserError, Exception);
RQ7_EXCEPTION_CLASS(ERangeError, Exception);
RQ7_EXCEPTION_CLASS(EOutOfMemory, Exception);
RQ7_EXCEPTION_CLASS(EConvertError, Exception);
RQ7_EXCEPTION_CLASS(EArgumentOutOfRangeException, Exception);
// Stops long work on request; reported to nobody.
RQ7_EXCEPTION_CLASS(EAbort, Exception);

#undef RQ7_EXCEPTION_CLASS

// Process-wide number format settings. Every conversion between numbers and text goes through
// them and never through the C library's locale. The thousands separator is UTF-8 text, since
// many locales group with a no-break space of more than one byte.
struct TFormatSettings {
  char DecimalSeparator = '.';
  std::string ThousandSeparator = ",";
};
extern TFormatSettings FormatSettings;

enum class TFloatFormat { ffFixed, ffNumber };

std::string IntToStr(int64_t value);
// Sign, digits with the decimal separator, exponent; nothing else, no blanks. Raises
// EConvertError "'<text>' is not a valid floating point value", also for a value beyond double.
double StrToFloat(const std::string& text);
// Digits decimals, at most Precision significant digits (more switch to scientific notation).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);

// The whole of text as a number in the C form ("-1.5e3", "inf"; no leading '+', no blanks),
// whatever the locale. Beyond the type's range the value rounds as the C library does: to
// infinity when too large, to zero when too small. False when text is not such a number.
bool ParseDecimal(std::string_view text, double& value);
bool ParseDecimal(std::string_view text, float& value);

// File names are UTF-8; the folder part ends with the separator.
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFilePath(const std::string& fileName);
bool FileExists(const std::string& fileName);
// The running executable's full path: from /proc when it is mounted, else the path recorded by
// SetParamStr0. Empty when neither knows it.
std::string ParamStr0();
// Records the path the program was started by (argv[0]) for systems without /proc (containers,
// chroots), resolved at once as the shell found it, before the working folder can change.
void SetParamStr0(const char* argv0);
// argv0 made a full path with links resolved: itself when it holds a '/' (relative to cwd),
// else the first executable file of that name in a folder of searchPath (':'-separated; an
// empty entry is cwd). Empty when there is none.
std::string ResolveProgramPath(const std::string& argv0, const std::string& searchPath,
                               const std::string& cwd);

// Lowers the calling thread's scheduling priority, so work in the background never takes a
// processor from the window's thread on a machine with few of them. Does nothing where threads
// have no priority of their own.
void RunInBackground();

// UTF-16 view of a UTF-8 text; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
