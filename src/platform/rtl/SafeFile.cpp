#include "SafeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw EWriteError("Cannot write \"" + path + "\": " + std::strerror(error != 0 ? error : EIO));
}

mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// The temporary file beside a target; removed unless it was put in the target's place.
class TTemporary {
 public:
  explicit TTemporary(const std::string& target) : target_(target), name_(target + ".XXXXXX") {
    fd_ = ::mkstemp(name_.data());
    if (fd_ < 0) Fail(target, errno);
    // mkstemp makes a private file: it gets the old file's mode, or what a new file gets.
    struct stat old {};
    ::fchmod(fd_, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777)
                                                     : (0666 & ~CurrentUmask()));
  }
  ~TTemporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) ::unlink(name_.c_str());
  }
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;

  const std::string& Name() const { return name_; }
  // Hands the descriptor on: whoever takes it closes it.
  int Release() { return std::exchange(fd_, -1); }
  void Rename() {
    if (::rename(name_.c_str(), target_.c_str()) != 0) Fail(target_, errno);
    placed_ = true;
  }

 private:
  std::string target_, name_;
  int fd_ = -1;
  bool placed_ = false;
};

struct tFileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void SaveFile(const std::string& path, const std::function<void(std::FILE*)>& write) {
  TTemporary temporary(path);
  const int fd = temporary.Release();
  std::unique_ptr<std::FILE, tFileClose> f(::fdopen(fd, "wb"));
  if (!f) {
    const int error = errno;
    ::close(fd);
    Fail(path, error);
  }
  errno = 0;  // a failed write's reason stays for the check below
  write(f.get());
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()) != 0) Fail(path, errno);
  if (::fsync(::fileno(f.get())) != 0) Fail(path, errno);
  if (std::fclose(f.release()) != 0) Fail(path, errno);
  temporary.Rename();
}

void SaveFile(const std::string& path, const std::string& bytes) {
  SaveFile(path, [&](std::FILE* f) { std::fwrite(bytes.data(), 1, bytes.size(), f); });
}
