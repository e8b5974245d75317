// Guard of the 3MF reader against nested components: lib3mf walks every path through them
// while it reads the build, so a small file whose components repeat each other level upon
// level would keep it busy for ages. The component graph is counted first, each object once.
#include <zip.h>

#include <algorithm>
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

  // The most mesh paths below any one object, counted up to cap, and the deepest nesting. Each
  // object is visited once, children first, on a stack of its own: a chain of components can
  // be far deeper than the call stack.
  tComponentCounts Most(int64_t cap) {
    std::map<int64_t, tComponentCounts> done;
    std::vector<std::pair<int64_t, size_t>> stack;  // an object, its next child
    for (const auto& [root, unused] : children_) {
      if (done.count(root) != 0) continue;
      done[root] = {1, 1};  // until it is counted: a cycle counts once; lib3mf refuses it anyway
      stack.emplace_back(root, 0);
      while (!stack.empty()) {
        const int64_t id = stack.back().first;
        const auto kids = children_.find(id);
        if (kids != children_.end() && stack.back().second < kids->second.size()) {
          const int64_t child = kids->second[stack.back().second++];
          if (done.emplace(child, tComponentCounts{1, 1}).second) stack.emplace_back(child, 0);
          continue;
        }
        done[id] = Counted(kids == children_.end() ? nullptr : &kids->second, done, cap);
        stack.pop_back();
      }
    }
    tComponentCounts most;
    for (const auto& [id, c] : done) {
      most.paths = std::max(most.paths, c.paths);
      most.depth = std::max(most.depth, c.depth);
    }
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
  // An object from its children's counts; a mesh (no children) is one path, one level.
  static tComponentCounts Counted(const std::vector<int64_t>* kids,
                                  std::map<int64_t, tComponentCounts>& done, int64_t cap) {
    if (kids == nullptr) return {1, 1};
    tComponentCounts c{0, 1};
    for (const int64_t child : *kids) {
      const tComponentCounts& k = done[child];
      c.paths = std::min(cap, c.paths + k.paths);
      c.depth = std::max(c.depth, k.depth + 1);
    }
    return c;
  }

  std::string pending_;
  int64_t current_ = -1;
  std::map<int64_t, std::vector<int64_t>> children_;
};

bool IsModelPart(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 6 && strcasecmp(name + n - 6, ".model") == 0;
}

}  // namespace

tComponentCounts ComponentCounts3mf(const std::string& fnam, int64_t cap) {
  int error = 0;
  const std::unique_ptr<zip_t, tZipClose> z(zip_open(fnam.c_str(), ZIP_RDONLY, &error));
  if (!z) return {};  // not a package: lib3mf says what is wrong with it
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
  return graph.Most(cap);
}
