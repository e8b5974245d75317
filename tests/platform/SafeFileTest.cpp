// Saving a file through a temporary file beside it: the target holds the old content or the
// whole new one, never a part, and a failure says why.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "rtl/SafeFile.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes beyond a few kilobytes fail while it lives, as on a full disk.
class TSmallFileLimit {
 public:
  TSmallFileLimit() {
    ::getrlimit(RLIMIT_FSIZE, &was_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was_;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~TSmallFileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &was_);
    std::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit was_{};
  void (*signal_)(int) = nullptr;
};

class SaveFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rq7-safefile-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    target_ = dir_ / "settings.ini";
    std::ofstream(target_, std::ios::binary) << "old";
    fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Only the target is left in the folder.
  void ExpectOnlyTheTarget() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
  }
  fs::path dir_, target_;
};

TEST_F(SaveFileTest, ReplacesTheFileWholeKeepingItsMode) {
  SaveFile(target_.string(), std::string("new content"));
  EXPECT_EQ(Read(target_), "new content");
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  SaveFile(target_.string(), [](std::FILE* f) { std::fputs("through a stream", f); });
  EXPECT_EQ(Read(target_), "through a stream");
  ExpectOnlyTheTarget();
}

struct tFailure {
  const char* name;
  std::function<void(const std::string&)> save;
  std::string error;  // "$" stands for the target
};

TEST_F(SaveFileTest, AFailureLeavesTheOldFileAndSaysWhy) {
  const std::string big(100000, 'x');
  const tFailure cases[] = {
      {"disk full while writing",
       [&](const std::string& p) {
         TSmallFileLimit limit;
         SaveFile(p, big);
       },
       "EWriteError: Cannot write \"$\": File too large"},
      {"the writer fails",
       [](const std::string& p) {
         SaveFile(p, [](std::FILE* f) {
           std::fputs("half", f);
           throw EConvertError("no more");
         });
       },
       "EConvertError: no more"},
  };
  for (const tFailure& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    try {
      c.save(target_.string());
    } catch (const Exception& e) {
      error = std::string(e.ClassName()) + ": " + e.Message();
    }
    std::string want = c.error;
    if (const size_t at = want.find('$'); at != std::string::npos)
      want.replace(at, 1, target_.string());
    EXPECT_EQ(error, want);
    EXPECT_EQ(Read(target_), "old");
    ExpectOnlyTheTarget();
  }
  // A folder that is not there takes no file: said before anything is written.
  const std::string missing = (dir_ / "no" / "such.ini").string();
  try {
    SaveFile(missing, std::string("x"));
    ADD_FAILURE() << "no error";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Cannot write \"" + missing + "\": No such file or directory");
  }
}

}  // namespace
