#pragma once
// A zip archive written in one pass, whose entries are made only when their turn comes, so a
// long export never holds more than the entry being written. libzip writes into a temporary
// file beside the target and renames it at the end: a failed or cancelled export leaves
// neither a half archive under the target's name nor the temporary file.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct zip;

// Fills bytes with the entry's content; may raise, which fails the archive.
using tEntryMaker = std::function<void(std::vector<uint8_t>& bytes)>;

class TZipWriter {
 public:
  // Raises EExportError when the target's folder cannot take a file.
  explicit TZipWriter(const std::string& path);
  ~TZipWriter();  // an archive not committed is discarded
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Entries are written in the order they were added; compressed ones with deflate, the
  // others stored as they are (PNG files are compressed already).
  void Add(const std::string& name, tEntryMaker make, bool compress);

  // Makes and writes every entry, then puts the archive under its name. Raises what a maker
  // raised, or EExportError when the archive cannot be written.
  void Commit();

  struct tEntry;

 private:
  std::string path_;
  zip* archive_ = nullptr;
  std::vector<std::unique_ptr<tEntry>> entries_;
};
