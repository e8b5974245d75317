#include "StlText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr int64_t kBufferBytes = int64_t{1} << 20;
// "facet normal 0 0 0 outer loop vertex 0 0 0 vertex 0 0 0 vertex 0 0 0 endloop endfacet" and
// the blank before the next word ("endsolid" at least).
constexpr int64_t kShortestFacetBytes = 86;

// The blanks between words, as a table: the scans below test every byte of the file twice.
constexpr std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> blank{};
  for (const unsigned char c : {' ', '\t', '\r', '\n', '\f', '\v'}) blank[c] = true;
  return blank;
}();

bool IsBlank(char c) { return kBlank[static_cast<unsigned char>(c)]; }

bool EqualsKeyword(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
  if (token == keyword) return true;  // the usual lower-case spelling
  for (size_t i = 0; i < token.size(); ++i) {
    const char c = (token[i] >= 'A' && token[i] <= 'Z') ? static_cast<char>(token[i] - 'A' + 'a') : token[i];
    if (c != keyword[i]) return false;
  }
  return true;
}

// "solid" may run straight into the model's name on the first line.
bool IsSolidToken(std::string_view token) {
  return token.size() >= 5 && EqualsKeyword(token.substr(0, 5), "solid");
}

// Whitespace-separated tokens of a file read in large blocks, with line numbers.
class TTokenReader {
 public:
  TTokenReader(TFileStream& file, std::string fileName)
      : file_(file),
        fileName_(std::move(fileName)),
        // A small file fits whole; a large one is read a block at a time.
        buffer_(static_cast<size_t>(std::min<int64_t>(file.Size() + 1, kBufferBytes))) {
    file_.Seek(0);
  }

  // The next token, or an empty view at the end of the file. Valid until the next call.
  std::string_view Next() {
    if (!SkipBlanks()) return {};
    tokenLine_ = line_;
    size_t length = 0;
    for (;;) {
      length = WordEnd(pos_ + length) - pos_;
      if (pos_ + length < end_ || eof_) break;
      if (pos_ == 0 && end_ == buffer_.size())
        Fail("a word longer than " + IntToStr(buffer_.size()) + " bytes");
      if (!Refill()) break;
    }
    const std::string_view token(buffer_.data() + pos_, length);
    pos_ += length;
    return token;
  }

  // Skips the rest of the current line (a solid's name).
  void SkipLine() {
    for (;;) {
      while (pos_ < end_ && buffer_[pos_] != '\n') ++pos_;
      if (pos_ < end_ || !Refill()) return;
    }
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw EParserError("\"" + ExtractFileName(fileName_) + "\" line " + IntToStr(tokenLine_) + ": " + what);
  }

  void Expect(std::string_view keyword) {
    const std::string_view token = Next();
    if (!EqualsKeyword(token, keyword)) Unexpected(token, "\"" + std::string(keyword) + "\"");
  }

  [[noreturn]] void Unexpected(std::string_view token, const std::string& expected) {
    if (token.empty()) Fail("expected " + expected + " but the file ends");
    Fail("expected " + expected + " but found \"" + Shorten(token) + "\"");
  }

  float Number() {
    std::string_view token = Next();
    if (token.empty()) Unexpected(token, "a number");
    std::string_view digits = token;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    float value = 0;
    if (!ParseDecimal(digits, value)) Fail("\"" + Shorten(token) + "\" is not a number");
    return value;
  }

 private:
  static std::string Shorten(std::string_view token) {
    return token.size() <= 40 ? std::string(token) : std::string(token.substr(0, 40)) + "...";
  }

  // Local copies in the loops: the compiler cannot keep members in registers across byte reads.
  size_t WordEnd(size_t from) const {
    const char* const bytes = buffer_.data();
    const size_t end = end_;
    while (from < end && !IsBlank(bytes[from])) ++from;
    return from;
  }

  // False at the end of the file.
  bool SkipBlanks() {
    for (;;) {
      const char* const bytes = buffer_.data();
      const size_t end = end_;
      size_t i = pos_;
      int64_t lines = 0;
      while (i < end && IsBlank(bytes[i])) lines += bytes[i++] == '\n';
      pos_ = i;
      line_ += lines;
      if (i < end) return true;
      if (!Refill()) return false;
    }
  }

  // Keeps the unread bytes, fills the rest of the buffer; false when nothing more came.
  bool Refill() {
    if (eof_) return false;
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
              buffer_.begin());
    end_ -= pos_;
    pos_ = 0;
    const size_t got = file_.Read(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) eof_ = true;
    end_ += got;
    return got > 0;
  }

  TFileStream& file_;
  std::string fileName_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  int64_t line_ = 1;
  int64_t tokenLine_ = 1;
};

// Counts "facet" words outside the name lines of solids without splitting the text into words:
// only a word that begins with f or s, or is "endsolid", can matter, and eight bytes at a time
// are searched for those two letters.
class TFacetCounter {
 public:
  explicit TFacetCounter(TFileStream& file)
      : file_(file), buffer_(static_cast<size_t>(std::min<int64_t>(file.Size() + 1, kBufferBytes))) {}

  int64_t Count() {
    file_.Seek(0);
    char* const bytes = buffer_.data();
    size_t begin = 0;
    size_t end = 0;
    for (;;) {
      // Keep the unread bytes (a word cut by the block's end) and fill the rest.
      std::memmove(bytes, bytes + begin, end - begin);
      end -= begin;
      begin = 0;
      end += file_.Read(bytes + end, buffer_.size() - end);
      const bool last = end < buffer_.size();
      // Whole words end at the last blank; in the last block, at the end of the file.
      size_t limit = end;
      while (!last && limit > 0 && !IsBlank(bytes[limit - 1])) --limit;
      if (limit == 0 && !last) {
        // A word longer than the buffer is no keyword; reading the facets reports it.
        begin = end;
        wordStart_ = false;
        continue;
      }
      Scan(bytes, limit);
      if (last) return facets_;
      begin = limit;
      wordStart_ = true;
    }
  }

 private:
  static constexpr uint64_t kOnes = 0x0101010101010101;
  static constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;

  // The high bit of every byte of x that is zero.
  static uint64_t ZeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

  static bool IsCandidate(char c) {
    const char lower = static_cast<char>(c | 0x20);
    return lower == 'f' || lower == 's';
  }

  // The first f, F, s or S at or after i, or limit.
  static size_t NextCandidate(const char* bytes, size_t i, size_t limit) {
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 8 <= limit; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        word |= 0x20 * kOnes;
        const uint64_t hits = ZeroBytes(word ^ ('f' * kOnes)) | ZeroBytes(word ^ ('s' * kOnes));
        if (hits != 0) return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
      }
    }
    while (i < limit && !IsCandidate(bytes[i])) ++i;
    return i;
  }

  // Bytes [0, limit) hold whole words; bytes[0] begins one when wordStart_ is set.
  void Scan(const char* bytes, size_t limit) {
    const auto startsWord = [&](size_t i) { return i == 0 ? wordStart_ : IsBlank(bytes[i - 1]); };
    const auto wordEnd = [&](size_t i) {
      while (i < limit && !IsBlank(bytes[i])) ++i;
      return i;
    };
    size_t i = 0;
    while (i < limit) {
      if (nameLine_) {
        const auto* newline = static_cast<const char*>(std::memchr(bytes + i, '\n', limit - i));
        if (newline == nullptr) return;
        i = static_cast<size_t>(newline - bytes);
        nameLine_ = false;
      }
      i = NextCandidate(bytes, i, limit);
      if (i == limit) return;
      // A word that holds the letter begins here, or three bytes earlier for "endsolid".
      size_t first = i;
      if (!startsWord(i) && i >= 3 && startsWord(i - 3)) first = i - 3;
      if (!startsWord(first)) {
        ++i;
        continue;
      }
      const size_t last = wordEnd(i);
      const std::string_view word(bytes + first, last - first);
      if (EqualsKeyword(word, "facet"))
        ++facets_;
      else if (IsSolidToken(word) || EqualsKeyword(word, "endsolid"))
        nameLine_ = true;
      i = last;
    }
  }

  TFileStream& file_;
  std::vector<char> buffer_;
  int64_t facets_ = 0;
  bool wordStart_ = true;
  bool nameLine_ = false;
};

TPoint3D ReadVertex(TTokenReader& in) {
  in.Expect("vertex");
  TPoint3D p;
  p.X = in.Number();
  p.Y = in.Number();
  p.Z = in.Number();
  return p;
}

void ReadFacetBody(TTokenReader& in, tpoint_3d& normal, tris& corners) {
  in.Expect("normal");
  normal.x = in.Number();
  normal.y = in.Number();
  normal.z = in.Number();
  in.Expect("outer");
  in.Expect("loop");
  corners.a = ReadVertex(in);
  corners.b = ReadVertex(in);
  corners.c = ReadVertex(in);
  in.Expect("endloop");
  in.Expect("endfacet");
}

}  // namespace

bool LooksLikeStlText(TFileStream& file) {
  // The signature sits at the very start; a name line longer than this means binary.
  std::vector<char> head(size_t{64} << 10);
  file.Seek(0);
  const std::string_view s(head.data(), file.Read(head.data(), head.size()));
  file.Seek(0);
  const auto skipBlanks = [&](size_t i) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    return i;
  };
  const size_t solid = skipBlanks(0);
  if (!IsSolidToken(s.substr(solid, 5))) return false;
  const size_t lineEnd = s.find('\n', solid);
  if (lineEnd == std::string_view::npos) return false;
  const size_t next = skipBlanks(lineEnd);
  size_t end = next;
  while (end < s.size() && !IsBlank(s[end])) ++end;
  const std::string_view keyword = s.substr(next, end - next);
  return EqualsKeyword(keyword, "facet") || EqualsKeyword(keyword, "endsolid");
}

int64_t CountStlTextFacets(TFileStream& file, const std::string& fileName) {
  const int64_t facets = TFacetCounter(file).Count();
  file.Seek(0);
  // Sizing the store for "facet" words that cannot all be facets could take far more memory
  // than the file. Every facet takes kShortestFacetBytes at least, but the last of a file cut
  // short may be no more than its "facet" word: that one is left to the read to report.
  const int64_t room = (file.Size() + kShortestFacetBytes - 5) / kShortestFacetBytes;
  if (facets > room) {
    throw EParserError("\"" + ExtractFileName(fileName) + "\" has " + IntToStr(facets) +
                       " \"facet\" words but room for only " + IntToStr(room) + " facets");
  }
  return facets;
}

void ReadStlTextFacets(TFileStream& file, const std::string& fileName, tSTLtype& store,
                       const std::function<void(int32_t)>& afterFacet) {
  TTokenReader in(file, fileName);
  int32_t f = 0;
  bool inSolid = false;
  for (;;) {
    const std::string_view token = in.Next();
    if (!inSolid) {
      if (token.empty()) break;
      if (!IsSolidToken(token)) in.Unexpected(token, "\"solid\"");
      in.SkipLine();
      inSolid = true;
    } else if (EqualsKeyword(token, "facet")) {
      if (f >= store.size) in.Fail("more facets than counted");
      ReadFacetBody(in, store.normals[f], store.tri[f]);
      afterFacet(f++);
    } else if (EqualsKeyword(token, "endsolid")) {
      in.SkipLine();
      inSolid = false;
    } else {
      in.Unexpected(token, "\"facet\" or \"endsolid\"");
    }
  }
  if (f != store.size) in.Fail("fewer facets than counted");
}
