// Our archives beside those of the layout's own slicer (PrusaSlicer 2.5) for the same printer
// settings and the same placed model: the same image size, the model in the same place of the
// image (orientation and mirroring), the same lit area, and the printer's keys alike. Runs
// only where prusa-slicer is installed.
#include <gtest/gtest.h>
#include <spng.h>
#include <zip.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "StlFiles.h"

namespace {

// Runs the command and the peer program on one box for each printer case, then compares what their
// archives hold. The preset with its replaced lines becomes p.ini, which both child processes
// read. From the two finished archives, Entry unpacks single files, Keys turns config.ini into a
// map, and Decode reduces a layer PNG to its lit box and area. The cases share one scratch folder
// and its file names, so each run has to end, with its status checked, before its archive is read.
struct tImage {
  uint32_t width = 0, height = 0;
  // Both ends are inclusive pixel indices. right and bottom start below 0, so the first lit pixel
  // raises them.
  int left = 0, top = 0, right = -1, bottom = -1;  // the lit box
  double lit = 0;                                  // in pixels
};

// An empty result stands both for an archive that does not open and for a name it does not hold.
std::vector<uint8_t> Entry(const std::string& archive, const std::string& name) {
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  std::vector<uint8_t> bytes;
  if (z == nullptr) return bytes;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    // st.size is the unpacked size, so a single read takes the whole entry.
    bytes.resize(st.size);
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    zip_fread(f, bytes.data(), bytes.size());
    zip_fclose(f);
  }
  zip_discard(z);
  return bytes;
}

// Unpacks the PNG to one grey byte per pixel, row after row, and scans it once. If the header
// cannot be read, the result keeps its zero size.
tImage Decode(const std::vector<uint8_t>& png) {
  tImage im;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return im;
  std::vector<uint8_t> px(size_t{ihdr.width} * ihdr.height);
  spng_decode_image(ctx.get(), px.data(), px.size(), SPNG_FMT_G8, 0);
  im.width = ihdr.width, im.height = ihdr.height;
  // Starting one past the last column and row lets the first lit pixel lower them. An all-black
  // image ends with left = width and right = -1, an empty box.
  im.left = int(im.width), im.top = int(im.height);
  for (uint32_t y = 0; y < ihdr.height; ++y) {
    for (uint32_t x = 0; x < ihdr.width; ++x) {
      const uint8_t v = px[size_t{y} * ihdr.width + x];
      if (v == 0) continue;
      // Grey counts as partial cover: a pixel of 51 adds 0.2.
      im.lit += v / 255.0;
      im.left = std::min(im.left, int(x)), im.right = std::max(im.right, int(x));
      im.top = std::min(im.top, int(y)), im.bottom = std::max(im.bottom, int(y));
    }
  }
  return im;
}

// Splits at the first " = ", so a value may hold another one. Lines without it are skipped, and a
// repeated key keeps its last value.
std::map<std::string, std::string> Keys(const std::vector<uint8_t>& bytes) {
  std::map<std::string, std::string> keys;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return keys;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct tPeerCase {
  const char* name;
  const char* preset;     // the shipped preset the profile starts from
  const char* overrides;  // "key = value" lines replacing the preset's
  bool sameTime;          // the peer knows tilts only: the plate's lift is not in its time
};

TEST(PeerArchive, ImagesAndPrinterKeysMatchThePeers) {
  if (QStandardPaths::findExecutable(QStringLiteral("prusa-slicer")).isEmpty())
    GTEST_SKIP() << "prusa-slicer is not installed: the comparison with its archives is skipped";
  const std::string exeDir =
      QFileInfo(QStringLiteral(RQ7_SLICE_PATH)).absolutePath().toStdString() + "/printers/";
  const tPeerCase cases[] = {
      {"SL1", "prusa-sl1.ini", "", true},
      {"SL1S SPEED", "prusa-sl1s-speed.ini", "", true},
      {"SL1 mirrored in Y, not in X", "prusa-sl1.ini",
       "display_mirror_x = 0\ndisplay_mirror_y = 1\n", true},
      {"SL1 landscape", "prusa-sl1.ini", "display_orientation = landscape\n", true},
      {"100 mm plate", "rq7-default.ini", "layer_height = 0.05\n", false},
  };
  QTemporaryDir dir;
  const auto path = [&](const std::string& name) {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  };
  // A box 30 x 10 x 2 mm, placed off the middle in both directions.
  stlfiles::Write(path("box.stl"), stlfiles::Binary(stlfiles::Box(-15, -5, 0, 15, 5, 2)));
  // Each pass overwrites the files of the pass before. Without the status checks below, a failed
  // run would leave an older archive to be compared.
  for (const tPeerCase& k : cases) {
    SCOPED_TRACE(k.name);
    std::string text = FileText(exeDir + k.preset);
    std::istringstream over(k.overrides);
    for (std::string line; std::getline(over, line);) {
      const std::string key = line.substr(0, line.find(' '));
      // The leading line break ties the match to the start of a line, so a longer key with the
      // same ending stays untouched. A key the preset lacks is not added.
      text = std::regex_replace(text, std::regex("\n" + key + " = [^\n]*"), "\n" + line);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // child process reads it.
    std::ofstream(path("p.ini")) << text;
    const auto keys = Keys({text.begin(), text.end()});
    const double w = std::stod(keys.at("display_width")), h = std::stod(keys.at("display_height"));
    // Our box centred at plate point (10, 4) from the middle: --move adds the window's 1 mm.
    const double cx = 10, cy = 4;
    QProcess ours;
    ours.start(QStringLiteral(RQ7_SLICE_PATH),
               {"--profile", QString::fromStdString(path("p.ini")), "--move",
                QStringLiteral("%1,%2,0").arg(cx - 1).arg(cy - 1), "-o",
                QString::fromStdString(path("ours.sl1")), QString::fromStdString(path("box.stl"))});
    ASSERT_TRUE(ours.waitForFinished(120000));
    ASSERT_EQ(ours.exitCode(), 0) << ours.readAllStandardError().toStdString();
    QProcess peer;
    // The peer's point is counted from the plate's corner, hence the added half sizes: on a 120 x
    // 68 mm plate, (10, 4) from the middle becomes (70, 38).
    peer.start(QStringLiteral(RQ7_PEER_SCRIPT),
               {QString::fromStdString(path("p.ini")),
                QStringLiteral("%1,%2").arg(cx + w / 2).arg(cy + h / 2),
                QString::fromStdString(path("peer.sl1")), QString::fromStdString(path("box.stl"))});
    ASSERT_TRUE(peer.waitForFinished(120000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();

    const auto ourKeys = Keys(Entry(path("ours.sl1"), "config.ini"));
    const auto peerKeys = Keys(Entry(path("peer.sl1"), "config.ini"));
    // Compared as numbers, so different spellings of one value pass. A missing key makes at()
    // throw, which fails the test.
    for (const char* key : {"numFade", "numFast", "numSlow", "expTime", "expTimeFirst"})
      EXPECT_EQ(std::stod(ourKeys.at(key)), std::stod(peerKeys.at(key))) << key;
    const double ourTime = std::stod(ourKeys.at("printTime"));
    const double peerTime = std::stod(peerKeys.at("printTime"));
    if (k.sameTime) {
      EXPECT_NEAR(ourTime, peerTime, 0.05 * peerTime);
    }
    // With 0.05 mm layers, layer 20 is cut at 20.5 * 0.05 = 1.025 mm, about halfway up the box.
    const tImage a = Decode(Entry(path("ours.sl1"), "ours00020.png"));
    const tImage b = Decode(Entry(path("peer.sl1"), "peer00020.png"));
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // The box lies off the middle on both axes, so a wrong mirroring would shift these edges by
    // far more than the one pixel allowed.
    EXPECT_NEAR(a.left, b.left, 1);
    EXPECT_NEAR(a.right, b.right, 1);
    EXPECT_NEAR(a.top, b.top, 1);
    EXPECT_NEAR(a.bottom, b.bottom, 1);
    EXPECT_NEAR(a.lit, b.lit, 0.005 * b.lit);
  }
}

}  // namespace
