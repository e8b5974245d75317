/*
 * Hands libzip a callback source for each entry, so its bytes are made only when the library asks
 * for them. Add registers a maker with its state, and zip_close in Commit calls back into
 * EntrySource, which runs the maker and serves the bytes. An exception must not cross libzip's C
 * code, so it is parked in the entry, the callback returns an error, and Commit raises it once
 * zip_close is back.
 */
#include "ZipWriter.h"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ExportError.h"
#include "rtl/SysUtils.h"

// One entry's state while libzip pulls its bytes.
struct TZipWriter::tEntry {
  tEntryMaker make;
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  uint64_t offset = 0;
  // Stays true after the bytes are freed, so a later stat answers from size without running the
  // maker again.
  bool made = false;
  std::exception_ptr failure;
  zip_error_t error{};
};

namespace {

using tEntry = TZipWriter::tEntry;

zip_int64_t Fail(tEntry& e, int code) {
  zip_error_set(&e.error, code, 0);
  return -1;
}

// Makes the bytes on the first look at the entry; a failure is kept to be raised by Commit.
bool EnsureMade(tEntry& e) {
  if (e.made) return true;
  try {
    e.make(e.bytes);
    e.size = e.bytes.size();
    e.made = true;
  } catch (...) {
    e.failure = std::current_exception();
    return false;
  }
  return true;
}

zip_int64_t EntrySource(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  tEntry& e = *static_cast<tEntry*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (!EnsureMade(e)) return Fail(e, ZIP_ER_CANCELLED);
      e.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Never more than is left: with 10 bytes made and reads of 8, the calls return 8, 2 and then
      // 0, which ends the entry.
      const uint64_t n = std::min<uint64_t>(length, e.bytes.size() - e.offset);
      if (n > 0) std::memcpy(data, e.bytes.data() + e.offset, n);
      e.offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      // Written: free the bytes; the size stays for libzip's last look.
      std::vector<uint8_t>().swap(e.bytes);
      return 0;
    case ZIP_SOURCE_STAT: {
      if (!EnsureMade(e)) return Fail(e, ZIP_ER_CANCELLED);
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = e.size;
      st->mtime = std::time(nullptr);
      // libzip ignores a field whose bit is not set in valid.
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e.error, data, length);
    // Nothing to free: the state belongs to entries_, not to the source.
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return Fail(e, ZIP_ER_OPNOTSUPP);
  }
}

std::string ZipMessage(zip_error_t* error) {
  return zip_error_strerror(error);
}

}  // namespace

TZipWriter::TZipWriter(const std::string& path) : path_(path) {
  // libzip only touches the disk when the archive is written: find out now, not after the
  // whole export, whether a file can be made beside the target.
  std::string probe = path + ".XXXXXX";
  // mkstemp writes the name it chose into probe, which the unlink below relies on.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) throw EExportError("Cannot write \"" + path + "\": " + std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  int code = 0;
  archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string why = ZipMessage(&error);
    zip_error_fini(&error);
    throw EExportError("Cannot write \"" + path + "\": " + why);
  }
}

TZipWriter::~TZipWriter() {
  // Must run while the entries are alive, since freeing the sources still calls EntrySource with
  // them.
  if (archive_ != nullptr) zip_discard(archive_);
  for (auto& e : entries_) zip_error_fini(&e->error);
}

void TZipWriter::Add(const std::string& name, tEntryMaker make, bool compress) {
  auto entry = std::make_unique<tEntry>();
  entry->make = std::move(make);
  zip_error_init(&entry->error);
  // libzip keeps this raw pointer; the entry is on the heap, so its address holds when entries_
  // grows.
  zip_source_t* source = zip_source_function(archive_, EntrySource, entry.get());
  if (source == nullptr) throw EExportError("Cannot add \"" + name + "\" to \"" + path_ + "\"");
  const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive takes over the source only when the add succeeds.
    zip_source_free(source);
    throw EExportError("Cannot add \"" + name + "\" to \"" + path_ +
                       "\": " + zip_strerror(archive_));
  }
  zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index),
                           compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, compress ? 6 : 0);
  entries_.push_back(std::move(entry));
}

void TZipWriter::Commit() {
  // A failed zip_close leaves the archive open, so archive_ stays set for the destructor to
  // discard.
  if (zip_close(archive_) == 0) {
    archive_ = nullptr;
    return;
  }
  // A maker's own exception says more than libzip's cancelled error, so it goes first.
  for (const auto& e : entries_) {
    if (e->failure) std::rethrow_exception(e->failure);
  }
  throw EExportError("Cannot write \"" + path_ + "\": " + zip_strerror(archive_));
}
