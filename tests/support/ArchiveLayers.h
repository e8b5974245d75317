#pragma once
// The layer images of a layer archive: its PNG entries at the top level, in the order of their
// names (the archive's name and the layer number), as bytes.

#include <zip.h>

#include <map>
#include <string>
#include <vector>

namespace archive {

inline std::vector<std::string> LayerPngs(const std::string& path) {
  std::map<std::string, std::string> layers;
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (z == nullptr) return {};
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    if (name.size() < 4 || name.substr(name.size() - 4) != ".png" ||
        name.find('/') != std::string::npos)
      continue;
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, bytes.data(), bytes.size());
    zip_fclose(f);
    layers[name] = std::move(bytes);
  }
  zip_discard(z);
  std::vector<std::string> images;
  for (auto& [name, bytes] : layers) images.push_back(std::move(bytes));
  return images;
}

}  // namespace archive
