#include "StlText.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr int64_t kBufferBytes = int64_t{1} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool EqualsKeyword(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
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
    SkipBlanks();
    if (pos_ == end_) return {};
    tokenLine_ = line_;
    size_t length = 0;
    for (;;) {
      while (pos_ + length < end_ && !IsBlank(buffer_[pos_ + length])) ++length;
      if (pos_ + length < end_ || eof_) break;
      if (pos_ == 0 && end_ == buffer_.size()) Fail("a word longer than " + IntToStr(buffer_.size()) + " bytes");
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

  void SkipBlanks() {
    for (;;) {
      while (pos_ < end_ && IsBlank(buffer_[pos_])) {
        if (buffer_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ < end_ || !Refill()) return;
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
  TTokenReader in(file, fileName);
  int64_t facets = 0;
  for (std::string_view token = in.Next(); !token.empty(); token = in.Next()) {
    if (IsSolidToken(token) || EqualsKeyword(token, "endsolid"))
      in.SkipLine();
    else if (EqualsKeyword(token, "facet"))
      ++facets;
  }
  file.Seek(0);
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
