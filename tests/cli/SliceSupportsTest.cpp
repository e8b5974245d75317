// rq7-slice --supports as a user runs it: a whole process, its report, files and messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <spng.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "GenShapes.h"
#include "HeldCheck.h"
#include "StlFiles.h"

namespace {

struct tRun {
  int status = -1;
  std::string out, err;
};

class SliceSupportsTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }
  QString Shape(const std::string& name) const {
    WriteFacetsStl(Path(name + ".stl"), GenShape(name));
    return QString::fromStdString(Path(name + ".stl"));
  }
  QStringList Left() const {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  static tRun Run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(RQ7_SLICE_PATH), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
  }
  QTemporaryDir dir;
};

// Every layer image of an archive in layer order, as 8-bit grey.
void ForEachLayer(const std::string& path,
                  const std::function<void(const std::vector<uint8_t>&, int32_t, int32_t)>& use) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (z == nullptr) return;
  const std::string job = QFileInfo(QString::fromStdString(path)).completeBaseName().toStdString();
  for (int i = 0;; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%05d.png", job.c_str(), i);
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) != 0) break;
    std::vector<uint8_t> png(st.size);
    zip_file_t* f = zip_fopen(z, name, 0);
    zip_fread(f, png.data(), png.size());
    zip_fclose(f);
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), png.data(), png.size());
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx.get(), &ihdr);
    std::vector<uint8_t> px(size_t{ihdr.width} * ihdr.height);
    spng_decode_image(ctx.get(), px.data(), px.size(), SPNG_FMT_G8, 0);
    use(px, int32_t(ihdr.width), int32_t(ihdr.height));
  }
  zip_discard(z);
}

// The check over every layer image of an archive.
tHeldReport CheckArchive(const std::string& path, double pixelMm) {
  THeldCheck check(pixelMm);
  ForEachLayer(path, [&](const std::vector<uint8_t>& px, int32_t w, int32_t h) {
    check.AddLayer(px.data(), w, h);
  });
  return check.Report();
}

constexpr const char* kCoarseProfile =
    "display_pixels_x = 1000\ndisplay_pixels_y = 1000\nlayer_height = 0.1\n";

TEST_F(SliceSupportsTest, ArchiveWithSupportsIsHeldAndTheReportCountsThem) {
  const QString model = Shape("t");
  const std::string profile = Path("coarse.ini");
  std::ofstream(profile) << kCoarseProfile;
  const QString p = QString::fromStdString(profile);
  const tRun bare = Run({"--profile", p, "-o", QString::fromStdString(Path("bare.sl1")), model});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_FALSE(CheckArchive(Path("bare.sl1"), 0.1).Held());

  const tRun r =
      Run({"--profile", p, "--supports", "--supports-stl", QString::fromStdString(Path("sup.stl")),
           "-o", QString::fromStdString(Path("t.sl1")), model});
  ASSERT_EQ(r.status, 0) << r.err;
  const tHeldReport held = CheckArchive(Path("t.sl1"), 0.1);
  EXPECT_GT(held.layers, 200);
  EXPECT_TRUE(held.Held()) << held.islands << " islands, reach " << held.maxReachMm;
  EXPECT_NE(r.out.find("Supports: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" columns on the pad, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ml\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Supports for \"t.stl\":\n"), std::string::npos) << r.err;
  EXPECT_GT(QFileInfo(QString::fromStdString(Path("sup.stl"))).size(), 84 + 50 * 100);
}

// Without a pad the columns stand on the plate, and the report says so.
TEST_F(SliceSupportsTest, TheReportSaysWhereTheColumnsStand) {
  const QString model = Shape("t");
  const std::string profile = Path("coarse.ini");
  std::ofstream(profile) << kCoarseProfile;
  const tRun r = Run({"--profile", QString::fromStdString(profile), "--supports", "--no-pad", "-o",
                      QString::fromStdString(Path("t.sl1")), model});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" columns on the plate, "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" pad"), std::string::npos) << r.out;
}

// Shapes drawn about the origin all stand in the middle of the plate: as they are they overlap
// and are named. --arrange sets them apart with the group in the middle of the plate, and with
// --orient and --supports every layer of the archive hangs from the one below.
TEST_F(SliceSupportsTest, ArrangeTakesOverlappingModelsToAPrintablePlate) {
  const std::string profile = Path("coarse.ini");
  std::ofstream(profile) << kCoarseProfile;
  const QStringList models = {Shape("t"), Shape("arch"), Shape("ring")};
  const QStringList p = {"--profile", QString::fromStdString(profile)};
  const auto out = [&](const char* name) { return QString::fromStdString(Path(name)); };
  const tRun overlapping = Run(p + QStringList{"-o", out("one.sl1")} + models);
  ASSERT_EQ(overlapping.status, 0) << overlapping.err;
  for (const char* pair :
       {R"("t.stl" and "arch.stl")", R"("t.stl" and "ring.stl")", R"("arch.stl" and "ring.stl")"}) {
    EXPECT_NE(overlapping.err.find(std::string("rq7-slice: warning: ") + pair +
                                   " overlap on the plate and print as one piece"),
              std::string::npos)
        << pair << "\n"
        << overlapping.err;
  }

  // The shadow of every layer together is the models' footprints: its middle is the image's.
  const tRun arranged = Run(p + QStringList{"--arrange", "-o", out("apart.sl1")} + models);
  ASSERT_EQ(arranged.status, 0) << arranged.err;
  EXPECT_EQ(arranged.err.find("warning"), std::string::npos) << arranged.err;
  int32_t x0 = INT32_MAX, x1 = -1, y0 = INT32_MAX, y1 = -1, w = 0, h = 0;
  ForEachLayer(Path("apart.sl1"), [&](const std::vector<uint8_t>& px, int32_t width,
                                      int32_t height) {
    w = width, h = height;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (px[size_t(y) * width + x] >= kHeldLitValue)
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  });
  ASSERT_GE(x1, 0);
  EXPECT_NEAR((x0 + x1 + 1) / 2.0, w / 2.0, 1.5);
  EXPECT_NEAR((y0 + y1 + 1) / 2.0, h / 2.0, 1.5);

  const tRun plate =
      Run(p + QStringList{"--orient", "--supports", "--arrange", "-o", out("plate.sl1")} + models);
  ASSERT_EQ(plate.status, 0) << plate.err;
  EXPECT_EQ(plate.err.find("warning"), std::string::npos) << plate.err;  // all on the plate
  EXPECT_NE(plate.err.find("Supports for 3 models:\n"), std::string::npos) << plate.err;
  const tHeldReport held = CheckArchive(Path("plate.sl1"), 0.1);
  EXPECT_TRUE(held.Held()) << held.islands << " islands, reach " << held.maxReachMm;
}

// On a plate with room for two models but not for their pads, --arrange with --supports places
// one and names the other, rather than leaving a pad's edge off the plate.
TEST_F(SliceSupportsTest, ArrangeOnSupportsLeavesRoomForThePads) {
  const std::string profile = Path("narrow.ini");
  std::ofstream(profile) << "display_width = 58\ndisplay_height = 24\ndisplay_pixels_x = 580\n"
                            "display_pixels_y = 240\nlayer_height = 0.1\n";
  const QString first = Shape("t");
  const QString second = QString::fromStdString(Path("t2.stl"));
  ASSERT_TRUE(QFile::copy(first, second));
  const tRun r = Run({"--profile", QString::fromStdString(profile), "--supports", "--arrange", "-o",
                      QString::fromStdString(Path("t.sl1")), first, second});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("rq7-slice: warning: no room on the plate for \"t2.stl\""),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("\"t.stl\" reach"), std::string::npos) << r.err;
}

// The mushroom turned by --orient lies on its side, where the printer's 0.05 mm pixels light
// regions that the supports' 0.1 mm cells take for held: with --supports every layer of the
// archive still hangs from the one below, and the one fleck too small for a tip is named and
// left out of its layer image.
TEST_F(SliceSupportsTest, TheMushroomTurnedByOrientIsHeldAtThePrintersPixels) {
  const tRun r = Run(
      {"--orient", "--supports", "-o", QString::fromStdString(Path("m.sl1")), Shape("mushroom")});
  ASSERT_EQ(r.status, 0) << r.err;
  const tHeldReport held = CheckArchive(Path("m.sl1"), 0.05);
  EXPECT_TRUE(held.Held()) << held.islands << " islands, reach " << held.maxReachMm;
  EXPECT_NE(r.err.find("rq7-slice: warning: \"mushroom.stl\": a speck smaller than a support "
                       "tip would start in mid-air at layer 82; it is left out of the layer "
                       "image\n"),
            std::string::npos)
      << r.err;
}

struct tBadOption {
  QStringList args;
  std::string err;
};

// A wedge 40 long and 30 deep, rising to 20 at its back, with its nose bevelled, turned about
// y by angle (radians): 0 stands it on its flat bottom.
std::vector<tGenFacet> Wedge(double angle) {
  const double profile[4][2] = {{-20, 0}, {20, 0}, {20, 20}, {-10, 10}};  // x, z
  const auto at = [&](int k, float y) {
    const double x = profile[k][0], z = profile[k][1];
    return std::array<float, 3>{float(x * std::cos(angle) + z * std::sin(angle)), y,
                                float(-x * std::sin(angle) + z * std::cos(angle))};
  };
  std::vector<tGenFacet> facets;
  const auto add = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
    facets.push_back({{0, 0, 0}, {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}}});
  };
  for (int k = 0; k < 4; ++k) {
    add(at(k, -15), at((k + 1) % 4, 15), at((k + 1) % 4, -15));
    add(at(k, -15), at(k, 15), at((k + 1) % 4, 15));
  }
  add(at(0, -15), at(1, -15), at(2, -15));
  add(at(0, -15), at(2, -15), at(3, -15));
  add(at(0, 15), at(2, 15), at(1, 15));
  add(at(0, 15), at(3, 15), at(2, 15));
  return facets;
}

// A 10 x 10 x 20 mm stem under a 50 x 10 x 5 mm slab.
std::vector<tGenFacet> T() {
  std::vector<tGenFacet> facets;
  for (const auto& box :
       {stlfiles::Box(-5, -5, 0, 5, 5, 20.5f), stlfiles::Box(-25, -5, 20, 25, 5, 25)})
    for (const stlfiles::Facet& f : box)
      facets.push_back(
          {{f.n[0], f.n[1], f.n[2]},
           {{f.v[0], f.v[1], f.v[2]}, {f.v[3], f.v[4], f.v[5]}, {f.v[6], f.v[7], f.v[8]}}});
  return facets;
}

// --orient turns a model only to a side that needs less support resin, and says what that
// saves: the wedge drawn lying on its long slant is turned; the T standing on the end of its
// slab needs less there than on any side tried, so it stays as it stands, and the line says so.
TEST_F(SliceSupportsTest, OrientTurnsOnlyToASideThatNeedsLessSupport) {
  const std::string profile = Path("coarse.ini");
  std::ofstream(profile) << kCoarseProfile;
  const QString p = QString::fromStdString(profile);
  WriteFacetsStl(Path("wedge.stl"), Wedge(std::atan2(10.0, 30.0) + M_PI));
  WriteFacetsStl(Path("T.stl"), T());
  const tRun wedge =
      Run({"--profile", p, "--supports", "--orient", "-o", QString::fromStdString(Path("w.sl1")),
           QString::fromStdString(Path("wedge.stl"))});
  ASSERT_EQ(wedge.status, 0) << wedge.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      wedge.out, m,
      std::regex(R"(^Orientation of "wedge.stl": up is \(-?\d\.\d{3}, -?\d\.\d{3}, -?\d\.\d{3}\); )"
                 R"(support resin (\d+\.\d\d) ml before, (\d+\.\d\d) ml after\n)")))
      << wedge.out;
  EXPECT_LT(std::stod(m[2]), std::stod(m[1]));
  // What it says after is what the supports of the plate take.
  EXPECT_NE(wedge.out.find("support resin " + std::string(m[2]) + " ml\n"), std::string::npos)
      << wedge.out;

  const tRun t =
      Run({"--profile", p, "--supports", "--orient", "--rotate", "0,90,0", "-o",
           QString::fromStdString(Path("t.sl1")), QString::fromStdString(Path("T.stl"))});
  ASSERT_EQ(t.status, 0) << t.err;
  ASSERT_TRUE(std::regex_search(
      t.out, m,
      std::regex(R"(^Orientation of "T.stl": kept as it stands, up is \(-1.000, 0.000, -?0.000\); )"
                 R"(support resin (\d+\.\d\d) ml, no side tried needs less\n)")))
      << t.out;
  EXPECT_NE(t.out.find("support resin " + std::string(m[1]) + " ml\n"), std::string::npos) << t.out;
}

// A box from (x0, y0, z0) to (x1, y1, z1), facing out.
std::vector<tGenFacet> Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  const float x[2] = {x0, x1}, y[2] = {y0, y1}, z[2] = {z0, z1};
  const auto c = [&](int k) { return std::array<float, 3>{x[k & 1], y[(k >> 1) & 1], z[k >> 2]}; };
  static constexpr int kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::vector<tGenFacet> facets;
  for (const auto& q : kQuads) {
    for (const auto& t : {std::array<int, 3>{q[0], q[1], q[2]}, {q[0], q[2], q[3]}}) {
      const auto a = c(t[0]), b = c(t[1]), d = c(t[2]);
      facets.push_back({{0, 0, 0}, {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {d[0], d[1], d[2]}}});
    }
  }
  return facets;
}

struct tWarningCase {
  const char* name;
  std::vector<tGenFacet> model;
  std::string warning;  // empty: none
};

// The warnings judge what prints: the model where its supports lift it, and the supports too.
TEST_F(SliceSupportsTest, WarnsOfWhatTheSupportsLeaveOffThePlate) {
  const std::string profile = Path("coarse.ini");
  std::ofstream(profile) << kCoarseProfile;
  const tWarningCase cases[] = {
      {"a model below the plate in its file, lifted whole", Box(-5, -5, -2, 5, 5, 8), ""},
      {"a model on the plate whose pad reaches past its edge", Box(38, -5, 0, 48, 5, 10),
       "rq7-slice: warning: the supports of \"box.stl\" reach beyond the plate's edges; that "
       "part is left out\n"},
  };
  for (const tWarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFacetsStl(Path("box.stl"), c.model);
    const tRun r =
        Run({"--profile", QString::fromStdString(profile), "--supports", "-o",
             QString::fromStdString(Path("box.sl1")), QString::fromStdString(Path("box.stl"))});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string warnings;
    for (size_t at = r.err.find("warning"); at != std::string::npos;
         at = r.err.find("warning", at + 1)) {
      const size_t line = r.err.rfind('\n', at) + 1;
      warnings += r.err.substr(line, r.err.find('\n', at) + 1 - line);
    }
    EXPECT_EQ(warnings, c.warning);
  }
}

TEST_F(SliceSupportsTest, BadSupportOptionsGiveAMessage) {
  const QString model = Shape("t");
  const QString out = QString::fromStdString(Path("a.sl1"));
  const tBadOption cases[] = {
      {{"--supports", "--elevation", "50"},
       "rq7-slice: --elevation: '50' is out of range (0 to 30)\n"},
      {{"--supports", "--support-density", "0.1"},
       "rq7-slice: --support-density: '0.1' is out of range (0.2 to 4)\n"},
      {{"--supports", "--elevation", "x"}, "rq7-slice: --elevation: 'x' is not a number\n"},
      // One reader of numbers: a value double cannot hold is refused, not read as 0.
      {{"--supports", "--elevation", "1e-400"},
       "rq7-slice: --elevation: '1e-400' is out of range\n"},
      {{"--no-pad"}, "rq7-slice: --no-pad needs --supports\n"},
      {{"--arrange", "--move", "1,2,3"},
       "rq7-slice: --arrange and --move cannot be used together\n"},
      {{"--supports-stl", "s.stl"}, "rq7-slice: --supports-stl needs --supports\n"},
      {{"--supports=yes"}, "rq7-slice: --supports takes no value\n"},
  };
  const QStringList inputs = Left();
  for (const tBadOption& c : cases) {
    SCOPED_TRACE(c.err);
    const tRun r = Run(c.args + QStringList{"-o", out, model});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find("Usage")), c.err);
    EXPECT_EQ(Left(), inputs);
  }
}

TEST_F(SliceSupportsTest, InterruptDuringSupportsLeavesNothingBehind) {
  const QString model = Shape("sphere");
  const QStringList inputs = Left();
  QProcess p;
  p.start(QStringLiteral(RQ7_SLICE_PATH), {"--layer-height", "0.01", "--supports", "--supports-stl",
                                           QString::fromStdString(Path("sup.stl")), "-o",
                                           QString::fromStdString(Path("s.sl1")), model});
  QByteArray err;
  while (!(err.contains("Supports for") && err.contains("%")) &&
         p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(1000);
    err += p.readAllStandardError();
  }
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(60000));
  err += p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 130) << err.toStdString();
  EXPECT_TRUE(err.contains("rq7-slice: Support generation cancelled\n")) << err.toStdString();
  EXPECT_EQ(Left(), inputs);
}

}  // namespace
