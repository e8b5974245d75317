#pragma once
// Small 3MF packages written by the tests: a model part given as XML, zipped with the two
// parts every 3MF package has.

#include <zip.h>

#include <string>

namespace threemf {

inline const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>
</Types>)";

inline const char* kRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>
</Relationships>)";

// <model> with the given unit around resources and build.
inline std::string Model(const std::string& resources, const std::string& build,
                         const std::string& unit = "millimeter") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit=")" +
         unit + R"(" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
<resources>)" +
         resources + "</resources>\n<build>" + build + "</build>\n</model>\n";
}

// A mesh object of the given vertices ("x y z" triples) and triangles ("v1 v2 v3").
inline std::string Mesh(int id, const std::string& name, const std::string& vertices,
                        const std::string& triangles) {
  std::string out = "<object id=\"" + std::to_string(id) + "\" type=\"model\"" +
                    (name.empty() ? "" : " name=\"" + name + "\"") + "><mesh><vertices>";
  for (size_t i = 0; i < vertices.size();) {
    size_t end = vertices.find(';', i);
    if (end == std::string::npos) end = vertices.size();
    const std::string v = vertices.substr(i, end - i);
    const size_t a = v.find(' '), b = v.rfind(' ');
    out += "<vertex x=\"" + v.substr(0, a) + "\" y=\"" + v.substr(a + 1, b - a - 1) + "\" z=\"" +
           v.substr(b + 1) + "\"/>";
    i = end + 1;
  }
  out += "</vertices><triangles>";
  for (size_t i = 0; i < triangles.size();) {
    size_t end = triangles.find(';', i);
    if (end == std::string::npos) end = triangles.size();
    const std::string t = triangles.substr(i, end - i);
    const size_t a = t.find(' '), b = t.rfind(' ');
    out += "<triangle v1=\"" + t.substr(0, a) + "\" v2=\"" + t.substr(a + 1, b - a - 1) +
           "\" v3=\"" + t.substr(b + 1) + "\"/>";
    i = end + 1;
  }
  return out + "</triangles></mesh></object>";
}

// A triangle (object 1) under a chain of the given number of objects, each holding the one
// below as its only component; DeepChainItem builds the top one.
inline std::string DeepChain(int levels) {
  std::string r = Mesh(1, "", "0 0 0;1 0 0;0 1 0", "0 1 2");
  for (int k = 2; k <= levels + 1; ++k) {
    r += "<object id=\"" + std::to_string(k) + "\" type=\"model\"><components><component objectid=\"" +
         std::to_string(k - 1) + "\"/></components></object>";
  }
  return r;
}
inline std::string DeepChainItem(int levels) {
  return "<item objectid=\"" + std::to_string(levels + 1) + "\"/>";
}

// Writes a package; modelXml empty: a package without a model part.
inline bool Write(const std::string& path, const std::string& modelXml) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) return false;
  const auto add = [z](const char* name, const std::string& text) {
    zip_source_t* s = zip_source_buffer(z, text.data(), text.size(), 0);
    return s != nullptr && zip_file_add(z, name, s, ZIP_FL_OVERWRITE) >= 0;
  };
  const std::string types = kContentTypes, rels = kRels;
  bool ok = add("[Content_Types].xml", types) && add("_rels/.rels", rels);
  if (ok && !modelXml.empty()) ok = add("3D/3dmodel.model", modelXml);
  return zip_close(z) == 0 && ok;
}

}  // namespace threemf
