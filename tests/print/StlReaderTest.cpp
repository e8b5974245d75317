// The reading routine without widgets: what a headless caller sees.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "StlFiles.h"
#include "StlReader.h"

namespace {

TEST(StlReader, ReportsEveryStepThenTheEnd) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("strip.stl").toStdString();
  stlfiles::Write(path, stlfiles::Binary(stlfiles::Strip(25000)));
  tThreeDobj obj;
  std::vector<std::pair<int32_t, int32_t>> reports;
  ReadStl(path, obj, [&](int32_t done, int32_t total) { reports.emplace_back(done, total); });
  // A report comes at 0, at each further 10000 facets and at the end; 25000 is no multiple of
  // 10000, so the last step is a short one.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {0, 25000}, {10000, 25000}, {20000, 25000}, {25000, 25000}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(obj.stltype.size, 25000);
  // ReadStl fills the facet store and the bounds; no mesh has been built when it returns.
  EXPECT_EQ(obj.meshNum, 0);
  EXPECT_TRUE(obj.meshes.empty());
  EXPECT_EQ(obj.zmax, 24999.0f);
}

TEST(StlReader, MissingFileRaisesTheOpenError) {
  tThreeDobj obj;
  EXPECT_THROW(ReadStl("no/such/model.stl", obj, [](int32_t, int32_t) {}), EFOpenError);
}

}  // namespace
