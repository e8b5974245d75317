#pragma once
// What the loader is handed in the window: a parent node, progress widgets, an owner and a
// material; plus a scratch folder for fixture files and a record of every progress report.

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

#include "StlFiles.h"
#include "ThreeD.h"

struct ProgressReport {
  std::string text;
  float angle;
  bool operator==(const ProgressReport&) const = default;
};

inline uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

class ModelTest : public testing::Test {
 protected:
  ModelTest() : dummy(&owner), material(&owner) {
    QObject::connect(&arc, &TArc::EndAngleChanged, [this](float angle) {
      reports.push_back({label.Text().toStdString(), angle});
    });
  }

  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    stlfiles::Write(path, bytes);
    return path;
  }

  void Load(const std::string& path, tThreeDobj& obj, bool rot = true) {
    LoadStl(path, obj, dummy, label, arc, &owner, &material, rot);
  }

  QTemporaryDir dir;
  QObject owner;
  TDummy dummy;
  TLabel label;
  TArc arc;
  TLightMaterialSource material;
  std::vector<ProgressReport> reports;
};
