// rq7-slice as a user runs it: a whole process, its messages, exit statuses and files.
#include <gtest/gtest.h>
#include <spng.h>
#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "GooReader.h"
#include "LayerSlicer.h"
#include "StlFiles.h"

namespace {

using stlfiles::Facet;

// Starts the command as a child process and judges it by exit status, output streams and the files
// it leaves. Each test writes its models and profiles into a scratch folder, passes their paths to
// Run and then checks the report text. For layer images, ReadEntry unpacks a PNG from the archive
// and Measure reduces it to an area and a centre, which the tests compare with geometry worked out
// by hand. The bad-input test works from a table and also compares the folder before and after
// each run.
struct tRun {
  int status = -1;
  std::string out, err;
};

// A square pyramid: base side 2 * half at height z0, apex h above it, centred on (cx, cy).
std::vector<Facet> Pyramid(float cx, float cy, float z0, float half, float h) {
  // The horizontal cut at height z is a square of side 2 * half * (1 - (z - z0) / h). With half 15
  // and h 20, the cut 5 mm above the base is 22.5 mm wide. The tests derive their expected areas
  // from this.
  const float x0 = cx - half, x1 = cx + half, y0 = cy - half, y1 = cy + half, z1 = z0 + h;
  // Wound counter-clockwise seen from outside, with the outward normal.
  const auto tri = [](float ax, float ay, float az, float bx, float by, float bz, float qx,
                      float qy, float qz) {
    Facet f = stlfiles::Tri(ax, ay, az, bx, by, bz, qx, qy, qz);
    const double u[3] = {bx - ax, by - ay, bz - az}, v[3] = {qx - ax, qy - ay, qz - az};
    // The cross product of the two edges from the first corner. For the first base triangle of a
    // 10 mm square, the edges (10, 10, 0) and (10, 0, 0) give (0, 0, -100), which points down and
    // so out of the solid.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    // half and h must not be 0: a triangle without area has length 0 here, and its normal would
    // not be a number.
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) f.n[k] = static_cast<float>(n[k] / len);
    return f;
  };
  // Two base triangles, then four sides that meet at the apex. These six facets are the count the
  // malformed-model message reports.
  return {tri(x0, y0, z0, x1, y1, z0, x1, y0, z0), tri(x0, y0, z0, x0, y1, z0, x1, y1, z0),
          tri(x0, y0, z0, x1, y0, z0, cx, cy, z1), tri(x1, y0, z0, x1, y1, z0, cx, cy, z1),
          tri(x1, y1, z0, x0, y1, z0, cx, cy, z1), tri(x0, y1, z0, x0, y0, z0, cx, cy, z1)};
}

// The lit area (in pixels) and the lit centre (column, row) of a layer image.
struct tLit {
  // col and row are fractional pixel positions from the image's top left corner, and stay 0 for a
  // black image.
  double area = 0, col = 0, row = 0;
};

// Sums the grey levels as partial cover and weights each pixel's position by its cover, which
// gives the centroid of the lit shape to a fraction of a pixel.
tLit Measure(const std::vector<uint8_t>& png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  spng_get_ihdr(ctx.get(), &ihdr);
  std::vector<uint8_t> px(size_t{ihdr.width} * ihdr.height);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not compile
  // in a function that returns one.
  EXPECT_EQ(spng_decode_image(ctx.get(), px.data(), px.size(), SPNG_FMT_G8, 0), 0);
  tLit lit;
  for (uint32_t y = 0; y < ihdr.height; ++y) {
    for (uint32_t x = 0; x < ihdr.width; ++x) {
      const double v = px[size_t{y} * ihdr.width + x] / 255.0;
      lit.area += v;
      // The half moves the position to the pixel's middle. Columns 249 and 250 lit alike give 250,
      // the exact middle of an image 500 wide.
      lit.col += v * (x + 0.5);
      lit.row += v * (y + 0.5);
    }
  }
  // A black image has no centre; the check avoids 0 / 0 and leaves an area of 0, which the test
  // for blank top layers can compare.
  if (lit.area > 0) lit.col /= lit.area, lit.row /= lit.area;
  return lit;
}

// Returns the unpacked bytes, or nothing when the archive does not open or lacks the name. Tests
// also use the empty result to show that no layer follows the last one, so they check the run's
// status first.
std::vector<uint8_t> ReadEntry(const std::string& archive, const std::string& name) {
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (z == nullptr) return {};
  std::vector<uint8_t> bytes;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    bytes.resize(st.size);
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    zip_fread(f, bytes.data(), bytes.size());
    zip_fclose(f);
  }
  // The archive was only read, so it is closed with nothing to write back.
  zip_discard(z);
  return bytes;
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty scratch
// folder, which is removed together with the object.
class SliceCommandTest : public testing::Test {
 protected:
  // Only forms the full name; nothing is created, so it serves for outputs as well as inputs.
  std::string Path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }
  // Writes the bytes and returns the full path, ready to be passed as an argument.
  std::string File(const std::string& name, const std::string& bytes) const {
    stlfiles::Write(Path(name), bytes);
    return Path(name);
  }
  // Lists the folder's top level, hidden names included, so a leftover dot file or a new folder
  // shows up. Files further down are left to Contents.
  QStringList Left() const {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  // Starts the program directly, without a shell, so blanks and special characters in an argument
  // arrive unchanged. It waits up to two minutes, then collects both streams and the exit status.
  static tRun Run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(RQ7_SLICE_PATH), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
  }

  QTemporaryDir dir;
};

// A coarse screen keeps the round trip quick; the coverage is exact at any resolution.
constexpr const char* kCoarseProfile =
    "display_pixels_x = 500\ndisplay_pixels_y = 400\ndisplay_width = 100\ndisplay_height = 80\n"
    "layer_height = 0.5\nbottom_layers = 2\ndisplay_mirror_x = 0\n";

// Checks area and position of each layer against the pyramid's formula. As the cut shrinks from
// layer to layer, an image taken from the wrong height or stored under the wrong number gives a
// wrong area.
TEST_F(SliceCommandTest, LayersMatchTheModelsCrossSections) {
  const std::string profile = Path("coarse.ini");
  std::ofstream(profile) << kCoarseProfile;
  // In the file 5 mm up; set down by --level, so layer i holds the square at (i + 1/2) * 0.5 mm.
  const std::string model = File("pyramid.stl", stlfiles::Binary(Pyramid(-12, 7, 5, 15, 20)));
  const std::string out = Path("pyramid.sl1");
  const tRun r = Run({"--profile", QString::fromStdString(profile), "--level", "-o",
                      QString::fromStdString(out), QString::fromStdString(model)});
  ASSERT_EQ(r.status, 0) << r.err;
  // 20 mm of height in 0.5 mm layers.
  EXPECT_NE(r.out.find("Layers: 40 of 0.5 mm\n"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find(
          "Repairs: 0 gaps closed, 0 open chains dropped, 0 facets flipped, 0 segments dropped\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

  // A default object yields the offset the window itself applies, so the expected centre below
  // follows that offset without repeating its value.
  tThreeDobj placed;  // where the window would show the levelled model
  const tLayerObject on = PlaceOnPlate(placed);
  // 100 mm over 500 columns and 80 mm over 400 rows both give 0.2 mm, so pixels are square.
  const double pixelMm = 0.2;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    // Layer 0 is cut at 0.25 mm, giving 29.625 mm, and layer 39 at 19.75 mm, giving 0.375 mm, less
    // than two pixels. The area tolerance follows from the outline: 4 * side / 0.2 edge pixels of
    // 0.04 mm² each, wrong by at most 0.5 / 255, make about 0.0016 * side, just under the 0.002 *
    // side allowed.
    const double side = 30 * (1 - (i + 0.5) * 0.5 / 20);
    // Layer numbers have five digits, so the padding is one zero shorter from layer 10 on.
    const tLit lit = Measure(ReadEntry(
        out, "pyramid" + std::string(i < 10 ? "0000" : "000") + std::to_string(i) + ".png"));
    // Exact coverage, up to half a grey step on each edge pixel.
    EXPECT_NEAR(lit.area * pixelMm * pixelMm, side * side, 0.002 * side);
    // The plate's middle lies 50 mm from the left edge, so x = -12 falls on column 38 / 0.2 = 190
    // before the window's offset is added.
    EXPECT_NEAR(lit.col, (-12 + on.dx + 50) / pixelMm, 0.01);
    // Rows count downwards while Y grows upwards, hence the subtraction: y = 7 lies 33 mm below
    // the top edge, row 165 before the offset.
    EXPECT_NEAR(lit.row, (40 - (7 + on.dy)) / pixelMm, 0.01);
  }
  // Numbering starts at 0, so layer 39 is the last of the 40.
  EXPECT_TRUE(ReadEntry(out, "pyramid00040.png").empty());
}

// One command line with its expected outcome. Status 2 stands for a wrong command line, which also
// prints the usage text; status 1 stands for a job that fails on its files, its profile or its
// models.
struct tBadRun {
  const char* name;
  QStringList args;  // $ stands for the scratch folder
  int status;
  std::string err;  // a whole line of the error stream
};

// The bytes of every regular file in a folder and its subfolders.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    // Besides folders this skips pipe.stl: opening a pipe for reading blocks until somebody writes
    // to it, so the test would hang here.
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// All inputs are made first, then the folder is recorded, then each case runs against that record.
// A new input has to be created before the record is taken, or every case will report it as a
// leftover.
TEST_F(SliceCommandTest, BadInputGivesAMessageAStatusAndNoFile) {
  const std::string d = dir.path().toStdString();
  File("good.stl", stlfiles::Binary(Pyramid(0, 0, 0, 5, 5)));
  // The second argument is the facet count written to the header: 9 declared, 6 present.
  File("short.stl", stlfiles::Binary(Pyramid(0, 0, 0, 5, 5), 9));
  File("empty.stl", stlfiles::Binary({}));
  // Ten bytes, fewer than the 80-byte header and 4-byte count that open a binary STL.
  File("tiny.stl", "0123456789");
  File("negative.stl", stlfiles::Binary(Pyramid(0, 0, 0, 5, 5), 0xffffffff));  // -1 facets
  const float nan = std::nanf("");
  // The only facet has a corner that is not a number, so no usable one remains. Its case also
  // passes a good model, which must not hide the bad one.
  File("nan.stl", stlfiles::Binary({stlfiles::Tri(nan, 0, 0, 1, 0, 0, 0, 1, 1)}));
  // A program that simply opened this pipe would wait for a writer until the time limit, so the
  // expected message shows that the kind of file is checked.
  ASSERT_EQ(::mkfifo(Path("pipe.stl").c_str(), 0600), 0);
  // A second name for the same file, so comparing path text cannot find the clash. Its case also
  // lists short.stl, yet expects the status 2 message, so the clash has to be reported ahead of
  // the malformed model.
  std::filesystem::create_hard_link(Path("good.stl"), Path("link.stl"));
  std::ofstream(Path("bad.ini")) << "# a printer\nlayer_height = 0,05\n";
  std::ofstream(Path("coarse.ini")) << kCoarseProfile;
  // Other layers of that run can still be written to the folder, so the case also requires that
  // none of them stays behind.
  QDir().mkpath(dir.filePath("pngs/a00001.png"));  // layer 1's name taken by a folder
  // Several cases rest on the 5 mm height of good.stl. Moved by -50 it ends 45 mm below the plate.
  // Raised by 100 it tops out at 105 mm, which at 0.001 mm per layer makes 105000 layers. Scaled
  // to 4000 percent it reaches 200 mm, over the 150 mm limit.
  const tBadRun cases[] = {
      {"missing model",
       {"-o", "$/a.sl1", "$/none.stl"},
       1,
       "rq7-slice: Cannot open file \"" + d + "/none.stl\". No such file or directory"},
      {"malformed model",
       {"-o", "$/a.sl1", "$/good.stl", "$/short.stl"},
       1,
       "rq7-slice: \"short.stl\" declares 9 facets but holds only 6"},
      {"model without facets",
       {"-o", "$/a.sl1", "$/empty.stl"},
       1,
       "rq7-slice: \"" + d + "/empty.stl\" holds no facets"},
      {"model below the plate",
       {"--move", "0,0,-50", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: Nothing to print: every model lies below the plate"},
      {"non-regular model",
       {"-o", "$/a.sl1", "/dev/null"},
       1,
       "rq7-slice: Cannot open file \"/dev/null\". Not a regular file"},
      {"model is a pipe",
       {"-o", "$/a.sl1", "$/pipe.stl"},
       1,
       "rq7-slice: Cannot open file \"" + d + "/pipe.stl\". Not a regular file"},
      {"model shorter than a binary header",
       {"-o", "$/a.sl1", "$/tiny.stl"},
       1,
       "rq7-slice: \"" + d + "/tiny.stl\": Stream read error"},
      {"negative facet count",
       {"-o", "$/a.sl1", "$/negative.stl"},
       1,
       "rq7-slice: \"" + d + "/negative.stl\": Range check error"},
      {"model of facets that are not numbers",
       {"-o", "$/a.sl1", "$/good.stl", "$/nan.stl"},
       1,
       "rq7-slice: \"" + d + "/nan.stl\" holds no facet with finite coordinates"},
      {"model beside the plate",
       {"--move", "500,0,0", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: Nothing to print: no part of any model lies on the plate"},
      {"move beyond single precision",
       {"--move", "1e39,0,0", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --move: '1e39' is out of range (-10000 to 10000)"},
      {"move too far",
       {"--move", "0,-10000.5,0", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --move: '-10000.5' is out of range (-10000 to 10000)"},
      {"output is a model",
       {"-o", "$/good.stl", "$/good.stl"},
       2,
       "rq7-slice: -o: \"" + d + "/good.stl\" is the same file as the model \"" + d +
           "/good.stl\""},
      {"output is a link to a model",
       {"-o", "$/link.stl", "$/short.stl", "$/good.stl"},
       2,
       "rq7-slice: -o: \"" + d + "/link.stl\" is the same file as the model \"" + d +
           "/good.stl\""},
      {"output is the profile",
       {"--profile", "$/coarse.ini", "-o", "$/coarse.ini", "$/good.stl"},
       2,
       "rq7-slice: -o: \"" + d + "/coarse.ini\" is the same file as the printer profile \"" + d +
           "/coarse.ini\""},
      {"layer file cannot be written",
       {"--png-dir", "$/pngs", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: Cannot write \"" + d + "/pngs/a00001.png\": Is a directory"},
      {"too many layers",
       {"--layer-height", "0.001", "--move", "0,0,100", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: The job would have 105000 layers; an archive holds at most 100000"},
      {"bad profile",
       {"--profile", "$/bad.ini", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: Printer profile \"" + d +
           "/bad.ini\", line 2, key \"layer_height\": '0,05' is not a number"},
      {"missing profile",
       {"--profile", "$/none.ini", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: Printer profile: Cannot open file \"" + d +
           "/none.ini\". No such file or directory"},
      {"unwritable output",
       {"-o", "$/no/such/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: Cannot write \"" + d + "/no/such/a.sl1\": No such file or directory"},
      {"unknown printer",
       {"--printer", "SL2", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: No printer named \"SL2\" (known: \"ELEGOO Mars 4 Ultra\", \"ELEGOO Saturn 3 "
       "Ultra\", \"Original Prusa SL1\", \"Original Prusa SL1S SPEED\", \"RQ7 100 mm plate\")"},
      {"printer and profile",
       {"--printer", "Original Prusa SL1", "--profile", "$/bad.ini", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --printer and --profile cannot be used together"},
      {"unknown option",
       {"--frobnicate", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: unknown option '--frobnicate'"},
      {"bad layer height",
       {"--layer-height", "0,1", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --layer-height: '0,1' is not a number"},
      {"layer height out of range",
       {"--layer-height=0", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --layer-height: '0' is out of range (0.001 to 10)"},
      {"short move",
       {"--move", "1,2", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --move: '1,2' is not X,Y,Z"},
      {"rotate not a number",
       {"--rotate", "90,x,0", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --rotate: 'x' is not a number"},
      {"scale not above 0",
       {"--scale", "100,0,100", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --scale: '100,0,100' is not above 0 on every axis"},
      {"scale that single precision makes 0",
       {"--scale", "1e-300,100,100", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --scale: '1e-300' is out of range (a factor above 0 in single precision)"},
      {"scale that single precision makes infinite",
       {"--scale", "100,1e41,100", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --scale: '1e41' is out of range (a factor above 0 in single precision)"},
      {"supports STL is a model",
       {"--supports", "--supports-stl", "$/good.stl", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --supports-stl: \"" + d + "/good.stl\" is the same file as the model \"" + d +
           "/good.stl\""},
      {"supports STL is the profile",
       {"--profile", "$/coarse.ini", "--supports", "--supports-stl", "$/coarse.ini", "-o",
        "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --supports-stl: \"" + d + "/coarse.ini\" is the same file as the printer "
       "profile \"" + d + "/coarse.ini\""},
      {"supports STL is the archive",
       {"--supports", "--supports-stl", "$/./a.sl1", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --supports-stl: \"" + d + "/./a.sl1\" is the same file as the archive \"" +
           d + "/a.sl1\""},
      {"level and move",
       {"--level", "--move", "1,2,3", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: --level and --move cannot be used together"},
      {"option without value", {"$/good.stl", "-o"}, 2, "rq7-slice: -o needs a value"},
      {"no output", {"$/good.stl"}, 2, "rq7-slice: no output file given (-o OUT.sl1 or OUT.goo)"},
      {"no model", {"-o", "$/a.sl1"}, 2, "rq7-slice: no model given"},
      {"SL1 file for a GOO printer",
       {"--printer", "ELEGOO Saturn 3 Ultra", "-o", "$/a.sl1", "$/good.stl"},
       2,
       "rq7-slice: -o: the printer \"ELEGOO Saturn 3 Ultra\" takes .goo files"},
      {"GOO file for an SL1 printer",
       {"--printer", "Original Prusa SL1", "-o", "$/a.GOO", "$/good.stl"},
       2,
       "rq7-slice: -o: the printer \"Original Prusa SL1\" takes .sl1 files"},
      {"taller than the printer",
       {"--scale", "100,100,4000", "--level", "-o", "$/a.sl1", "$/good.stl"},
       1,
       "rq7-slice: The models reach 200.00 mm above the plate; \"RQ7 100 mm plate\" prints at "
       "most 150 mm high"},
  };
  // Taken after the last input is made and before the first run, so any difference comes from the
  // command.
  const QStringList inputs = Left();
  const auto contents = Contents(d);
  for (const tBadRun& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList args;
    // The folder's name is known only at run time, so it is filled in here; the expected messages
    // already contain it.
    for (const QString& a : c.args) args << QString(a).replace("$", dir.path());
    const tRun r = Run(args);
    EXPECT_EQ(r.status, c.status);
    // The added line breaks make the match cover a whole line, the first one included. A message
    // ending in "only 60" would not pass for "only 6".
    EXPECT_NE(("\n" + r.err).find("\n" + c.err + "\n"), std::string::npos) << r.err;
    // Checks both directions: usage text with status 2, and none with status 1.
    EXPECT_EQ(c.status == 2, r.err.find("Usage: rq7-slice") != std::string::npos) << r.err;
    // Checked after each run, so the trace names the case that left something behind.
    EXPECT_EQ(Left(), inputs);
    // Also catches an input or a file in a subfolder whose bytes changed while the list of names
    // stayed the same.
    EXPECT_EQ(Contents(d), contents);
  }
  // Left sees only the top level and Contents skips folders, so neither would notice if the folder
  // in the layer's way had been removed.
  EXPECT_TRUE(QFileInfo(dir.filePath("pngs/a00001.png")).isDir());
}

// The layer count serves as the measure of height: at 0.1 mm per layer, ten layers are one
// millimetre from the plate to the model's top.
struct tPlacedRun {
  const char* name;
  std::vector<stlfiles::Facet> model;
  QStringList args;
  std::string layers;  // the report's line
};

// A model stands where the window would put it: a turn or a scale keeps its lowest point at its
// height (on the plate, or where it was raised to), and a model from far away in its file,
// turned and moved onto the plate, is printed whole.
TEST_F(SliceCommandTest, TurnedAndScaledModelsStandWhereTheWindowPutsThem) {
  const auto box = stlfiles::Box(-15, -10, 0, 15, 10, 10);  // 30 x 20 x 10 mm on the plate
  // A quarter turn about X stands the 20 mm depth upright, 200 layers; doubling the 10 mm height
  // gives the same. Raised by 5 mm and then turned, the top is at 25 mm, 250 layers. The far box
  // is centred at (910, 910), so the move brings it to the middle, and it keeps its 20 mm height.
  const tPlacedRun cases[] = {
      {"turned on its side", box, {"--rotate", "90,0,0"}, "Layers: 200 of 0.1 mm"},
      {"scaled", box, {"--scale", "200,200,200"}, "Layers: 200 of 0.1 mm"},
      {"raised, then turned", box, {"--move", "0,0,5", "--rotate", "90,0,0"},
       "Layers: 250 of 0.1 mm"},
      {"far from the origin, turned and moved onto the plate",
       stlfiles::Box(900, 900, 0, 920, 920, 20),
       {"--move", "-910,-910,0", "--rotate", "0,0,180"},
       "Layers: 200 of 0.1 mm"},
  };
  for (const tPlacedRun& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string model = File("box.stl", stlfiles::Binary(c.model));
    const tRun r = Run(QStringList{"--layer-height", "0.1"} + c.args +
                       QStringList{"-o", QString::fromStdString(Path("box.sl1")),
                                   QString::fromStdString(model)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.layers + "\n"), std::string::npos) << r.out;
    // A model that reaches beyond the plate's edge causes a warning, so silence shows that nothing
    // was cut off. The layer count alone would not reveal that.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  }
}

// Compares both streams in full, so an extra, missing or misplaced line fails the test.
TEST_F(SliceCommandTest, ListsThePrinters) {
  // The user's own folder holds one more printer, and a file that is not a profile.
  const QString own = dir.filePath(QStringLiteral("RQ7_prj/printers"));
  QDir().mkpath(own);
  std::ofstream((own + "/mine.ini").toStdString()) << "printer_name = My printer\n";
  // Without " = " the line is no setting. The listing must still succeed and only warn about this
  // file.
  std::ofstream((own + "/broken.ini").toStdString()) << "printer_name\n";
  const QByteArray was = qgetenv("XDG_CONFIG_HOME");
  // The child process inherits this environment, so the variable has to be set before Run starts
  // it.
  qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
  const tRun r = Run({"--list-printers"});
  // Put back ahead of the ASSERT, which leaves the test at once when it fails and would otherwise
  // pass the changed folder on to later tests.
  qputenv("XDG_CONFIG_HOME", was);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string exeDir = QFileInfo(QStringLiteral(RQ7_SLICE_PATH)).absolutePath().toStdString();
  // Sorted by name whatever the case; the user's own beside the shipped ones.
  // Each with the format of its files.
  const std::string shipped = exeDir + "/printers/";
  // Each line is name, format and path, split by tabs. mine.ini sets nothing but its name and is
  // still listed, with the sl1 format.
  EXPECT_EQ(r.out, "ELEGOO Mars 4 Ultra\tgoo\t" + shipped + "elegoo-mars-4-ultra.ini\n" +
                       "ELEGOO Saturn 3 Ultra\tgoo\t" + shipped + "elegoo-saturn-3-ultra.ini\n" +
                       "My printer\tsl1\t" + own.toStdString() + "/mine.ini\n" +
                       "Original Prusa SL1\tsl1\t" + shipped + "prusa-sl1.ini\n" +
                       "Original Prusa SL1S SPEED\tsl1\t" + shipped + "prusa-sl1s-speed.ini\n" +
                       "RQ7 100 mm plate\tsl1\t" + shipped + "rq7-default.ini\n");
  EXPECT_EQ(r.err, "rq7-slice: warning: Printer profile \"" + own.toStdString() +
                       "/broken.ini\", line 1: \"printer_name\" is not a \"key = value\" line\n");
}

// A 100 mm bar fits the SL1's 120.96 mm screen whole: turned into the portrait image, not cut
// to the screen's 68 mm depth.
TEST_F(SliceCommandTest, HundredMillimetreBarIsWholeOnTheSl1) {
  // 100 x 5 mm is a cross-section of 500 mm², and the 2 mm height makes 40 layers of 0.05 mm.
  const std::string model =
      File("bar.stl", stlfiles::Binary(stlfiles::Box(-50, -2.5f, 0, 50, 2.5f, 2)));
  const std::string out = Path("bar.sl1");
  // The name is given in lower case on purpose: it has to find "Original Prusa SL1" whatever the
  // case.
  const tRun r = Run({"--printer", "original prusa sl1", "--level", "-o",
                      QString::fromStdString(out), QString::fromStdString(model)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Layers: 40 of 0.05 mm\n"), std::string::npos) << r.out;
  // 500 mm² by 2 mm, less the first 13 layers' elephant-foot compensation (0.017 ml).
  EXPECT_NE(r.out.find("Resin: 0.98 ml\n"), std::string::npos) << r.out;
  const std::vector<uint8_t> config = ReadEntry(out, "config.ini");
  const std::string text(config.begin(), config.end());
  EXPECT_NE(text.find("printerModel = SL1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("numFade = 10\n"), std::string::npos) << text;
  // Layer 20 lies above the 13 compensated layers, so it shows the bar's full cross-section.
  const tLit lit = Measure(ReadEntry(out, "bar00020.png"));
  // A pixel is 0.04725 mm wide, so the whole bar lights about 224000 of them. A bar cut at 68 mm
  // would give only 340 mm².
  EXPECT_NEAR(lit.area * 0.04725 * 0.04725, 500, 0.5);
}

// The headless export to a GOO printer: the file its reader accepts, the printer's screen.
TEST_F(SliceCommandTest, GooPrinterGetsAGooFile) {
  const std::string model = File("part.stl", stlfiles::Binary(Pyramid(0, 0, 0, 5, 5)));
  const std::string out = Path("part.goo");
  // The 5 mm pyramid in 1 mm layers makes five. The top one is cut at 4.5 mm, where the square is
  // still 1 mm wide, so no layer may be blank.
  const tRun r = Run({"--printer", "ELEGOO Saturn 3 Ultra", "--layer-height", "1", "-o",
                      QString::fromStdString(out), QString::fromStdString(model)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Layers: 5 of 1 mm\n"), std::string::npos) << r.out;
  int32_t lit = 0;
  // The callback adds 1 for a layer with at least one lit pixel. Together with the layer count in
  // the header this shows that all five carry an image.
  const goo::tHeader h =
      goo::Read(out, [&](int32_t, const goo::tLayer&, const std::vector<uint8_t>& px) {
        lit += std::any_of(px.begin(), px.end(), [](uint8_t v) { return v > 0; });
      });
  EXPECT_EQ(h.printerName, "ELEGOO Saturn 3 Ultra");
  EXPECT_EQ(h.xRes, 11520);
  EXPECT_EQ(h.yRes, 5120);
  EXPECT_EQ(h.layers, 5);
  EXPECT_EQ(lit, 5);
}

// No blank layer ends a job: not when a model's top lies below the middle of the layer above,
// nor when it lies a hair above a layer's middle, where the cut is a speck that lights no pixel.
TEST_F(SliceCommandTest, NoBlankLayerOnTop) {
  // Layer 10 would be cut at 1.05 mm. The first top ends below that, though 1.02 / 0.1 rounded up
  // would ask for 11 layers. The second passes it by so little that the cut is only about a
  // millionth of a millimetre wide. Both must give 10 layers.
  for (const float top : {1.02f, 1.0500001f}) {
    SCOPED_TRACE(top);
    const std::string model = File("low.stl", stlfiles::Binary(Pyramid(0, 0, 0, 10, top)));
    const std::string out = Path("low.sl1");
    const tRun r = Run({"--layer-height", "0.1", "--level", "-o", QString::fromStdString(out),
                        QString::fromStdString(model)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Layers: 10 of 0.1 mm\n"), std::string::npos) << r.out;
    // Layer 9, cut at 0.95 mm, must still be lit, so dropping blank layers may not take a real one
    // along.
    EXPECT_GT(Measure(ReadEntry(out, "low00009.png")).area, 0);
    EXPECT_TRUE(ReadEntry(out, "low00010.png").empty());
  }
}

// The base spans x = 35 to 55 in the file, past the plate's edge at 50 mm, so part of it is cut
// off. That is worth a warning but is no failure: the status stays 0.
TEST_F(SliceCommandTest, WarnsOfPartsOffThePlateAndWritesPngFolder) {
  const std::string model = File("wide.stl", stlfiles::Binary(Pyramid(45, 0, 0, 10, 2)));
  const tRun r =
      Run({"--layer-height", "1", "--png-dir", QString::fromStdString(Path("pngs")), "-o",
           QString::fromStdString(Path("wide.sl1")), QString::fromStdString(model)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("rq7-slice: warning: \"wide.stl\" reaches beyond the plate's edges; that "
                       "part is left out\n"),
            std::string::npos)
      << r.err;
  // 2 mm in 1 mm layers gives two images, which take their name from the output file. Other files
  // in the folder would fail the comparison.
  EXPECT_EQ(QDir(dir.filePath("pngs")).entryList(QDir::Files),
            (QStringList{"wide00000.png", "wide00001.png"}));
}

// A layer filling most of a 15120 x 6230 screen, two at once: drawn and encoded whole, each
// would need about 175 MB; in bands the command stays far below the address-space limit.
TEST_F(SliceCommandTest, LargeScreenExportFitsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
  const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
  if (prlimit.isEmpty()) GTEST_SKIP() << "prlimit is not installed";
  // 226.8 mm over 15120 columns and 93.45 mm over 6230 rows both give pixels of 0.015 mm.
  const std::string profile = Path("16k.ini");
  std::ofstream(profile) << "display_pixels_x = 15120\ndisplay_pixels_y = 6230\n"
                            "display_width = 226.8\ndisplay_height = 93.45\nlayer_height = 0.5\n";
  const std::string model = File("flat.stl", stlfiles::Binary(Pyramid(0, 0, 0, 45, 1)));
  QProcess p;
  // prlimit sets the limit for the command it starts, not for this test. 320 << 20 is 335544320
  // bytes, less than the roughly 350 MB that two whole layers at once would take.
  p.start(prlimit, {"--as=" + QString::number(320 << 20), QStringLiteral(RQ7_SLICE_PATH),
                    "--profile", QString::fromStdString(profile), "--threads", "2", "-o",
                    QString::fromStdString(Path("flat.sl1")), QString::fromStdString(model)});
  ASSERT_TRUE(p.waitForFinished(120000));
  const std::string err = p.readAllStandardError().toStdString();
  // An allocation refused under the limit shows up here as a failed run, with the error stream as
  // the explanation.
  ASSERT_EQ(p.exitCode(), 0) << err;
  EXPECT_NE(p.readAllStandardOutput().toStdString().find("Layers: 2 of 0.5 mm\n"),
            std::string::npos);
  // The image is decoded whole in the test's own process, where the limit does not apply.
  const tLit lit = Measure(ReadEntry(Path("flat.sl1"), "flat00000.png"));
  // Layer 0 is cut at 0.25 mm of the 1 mm height, so the side is 67.5 mm or 4500 pixels, and the
  // lit area about 20 million pixels.
  const double side = 90 * 0.75 / 0.015;  // the cut a quarter of the way up, in pixels
  EXPECT_NEAR(lit.area, side * side, 0.002 * side * side);
}

}  // namespace
