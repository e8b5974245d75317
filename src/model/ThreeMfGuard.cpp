// Guard of the 3MF reader against nested components: lib3mf walks every path through them
// while it reads the build, so a small file whose components repeat each other level upon
// level would keep it busy for ages. The component graph is counted first, each object once.
#include <zip.h>

#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "ModelFiles.h"
#include "rtl/SysUtils.h"

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kLongestTag = 4096;

struct tZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct tZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The number in attribute name="..." of a tag's text, or -1.
int64_t Attribute(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || tag[at - 1] != ' ') continue;
    size_t p = at + name.size();
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
    int64_t v = 0;
    bool any = false;
    for (++p; p < tag.size() && tag[p] >= '0' && tag[p] <= '9' && v < (int64_t{1} << 40); ++p) {
      v = v * 10 + (tag[p] - '0');
      any = true;
    }
    return any ? v : -1;
  }
  return -1;
}

class tComponentGraph {
 public:
  // Takes the tags of one part, a chunk at a time.
  void Feed(const char* data, size_t n) {
    pending_.append(data, n);
    size_t pos = 0;
    for (;;) {
      const size_t open = pending_.find('<', pos);
      if (open == std::string::npos) {
        pending_.clear();
        return;
      }
      const size_t close = pending_.find('>', open);
      if (close == std::string::npos) {
        pending_.erase(0, open);
        if (pending_.size() > kLongestTag) pending_.clear();
        return;
      }
      Tag(std::string_view(pending_).substr(open + 1, close - open - 1));
      pos = close + 1;
    }
  }

  // The most mesh paths below any one object, counted up to cap.
  int64_t MostPaths(int64_t cap) {
    int64_t most = 0;
    for (const auto& [id, children] : children_) most = std::max(most, Paths(id, cap));
    return most;
  }

 private:
  void Tag(std::string_view tag) {
    if (tag.substr(0, 7) == "object ") {
      current_ = Attribute(tag, "id");
    } else if (tag.substr(0, 10) == "component ") {
      children_[current_].push_back(Attribute(tag, "objectid"));
    }
  }
  int64_t Paths(int64_t id, int64_t cap) {
    const auto known = paths_.find(id);
    if (known != paths_.end()) return known->second;
    paths_[id] = 1;  // a cycle counts once; lib3mf refuses it anyway
    const auto kids = children_.find(id);
    int64_t n = kids == children_.end() ? 1 : 0;
    if (kids != children_.end())
      for (int64_t child : kids->second) n = std::min(cap, n + Paths(child, cap));
    paths_[id] = n;
    return n;
  }

  std::string pending_;
  int64_t current_ = -1;
  std::map<int64_t, std::vector<int64_t>> children_;
  std::map<int64_t, int64_t> paths_;
};

bool IsModelPart(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 6 && strcasecmp(name + n - 6, ".model") == 0;
}

}  // namespace

int64_t MostComponentPaths3mf(const std::string& fnam, int64_t cap) {
  int error = 0;
  const std::unique_ptr<zip_t, tZipClose> z(zip_open(fnam.c_str(), ZIP_RDONLY, &error));
  if (!z) return 0;  // not a package: lib3mf says what is wrong with it
  tComponentGraph graph;
  std::vector<char> chunk(kChunk);
  const zip_int64_t entries = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || !IsModelPart(name)) continue;
    const std::unique_ptr<zip_file_t, tZipFileClose> part(
        zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
    if (!part) continue;
    for (zip_int64_t got; (got = zip_fread(part.get(), chunk.data(), chunk.size())) > 0;)
      graph.Feed(chunk.data(), static_cast<size_t>(got));
  }
  return graph.MostPaths(cap);
}
