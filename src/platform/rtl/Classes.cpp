/*
 * Wraps a POSIX descriptor as a sequential reader. The constructor either leaves an open regular
 * file with its size taken once, or throws; Seek and Read then move the kernel's offset and
 * position_ together, and ReadBuffer turns a short Read into an error.
 */
#include "Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SysUtils.h"

namespace {

[[noreturn]] void FailOpen(const std::string& fileName, const char* reason) {
  throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName) {
  // Not blocking: opening a pipe would wait for a writer. Only regular files are read.
  fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) FailOpen(fileName, std::strerror(errno));
  struct stat info {};
  const bool statted = ::fstat(fd_, &info) == 0;
  // Saved at once, because the close below may overwrite errno before the message is built.
  const int error = errno;
  if (!statted || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    // The destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here.
    fd_ = -1;
    FailOpen(fileName, !statted                ? std::strerror(error)
                       : S_ISDIR(info.st_mode) ? std::strerror(EISDIR)
                                               : "Not a regular file");
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  size_ = info.st_size;
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Seek(int64_t position) {
  if (::lseek(fd_, position, SEEK_SET) < 0) throw EReadError("Stream read error");
  position_ = position;
}

size_t TFileStream::Read(void* buffer, size_t count) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  // read may return fewer bytes than asked for, so the loop goes on until count is reached or 0
  // marks the end of the file; a call interrupted by a signal is simply repeated.
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Stream read error");
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  position_ += static_cast<int64_t>(done);
  return done;
}

void TFileStream::ReadBuffer(void* buffer, size_t count) {
  if (Read(buffer, count) != count) throw EReadError("Stream read error");
}
