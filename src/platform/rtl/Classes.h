#pragma once
// Read-only file stream: the file is closed when the stream goes out of scope.

#include <cstddef>
#include <cstdint>
#include <string>

class TFileStream {
 public:
  // Opens fileName for reading; raises EFOpenError naming the file and the system's reason.
  explicit TFileStream(const std::string& fileName);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Size() const { return size_; }
  int64_t Position() const { return position_; }
  void Seek(int64_t position);
  // Exactly count bytes, or EReadError.
  void ReadBuffer(void* buffer, size_t count);
  // Up to count bytes; fewer only at the end of the file.
  size_t Read(void* buffer, size_t count);

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  int64_t position_ = 0;
};
