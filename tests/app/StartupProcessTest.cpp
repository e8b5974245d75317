// The real program started as a child process from a copy in a folder of its own, with the
// build plate present, missing, or damaged, and a working directory elsewhere. The program
// writes its message boxes to stderr when RQ7_MESSAGES_TO_STDERR is set.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

enum class Plate { Good, Missing, Truncated, HeaderOnly };

struct StartCase {
  const char* name;
  Plate plate;
  bool keepsRunning;
  int messages;
  const char* message;  // the whole message, or for the missing plate a part of it
};

const StartCase kCases[] = {
    {"plate_beside_the_executable", Plate::Good, true, 0, ""},
    {"plate_missing", Plate::Missing, true, 1, "Piatto10cmC.stl"},
    {"plate_ends_before_its_last_facet", Plate::Truncated, false, 1,
     "\"Piatto10cmC.stl\" declares 12 facets but holds only 5"},
    {"plate_shorter_than_its_header", Plate::HeaderOnly, false, 1, "Stream read error"},
};

QByteArray GoodPlate() {
  QFile file(QStringLiteral(RQ7_PLATE_FILE));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

void WritePlate(const QString& dir, Plate plate) {
  QByteArray bytes = GoodPlate();
  if (plate == Plate::Missing) return;
  if (plate == Plate::Truncated) bytes.truncate(84 + 50 * 5 + 20);
  if (plate == Plate::HeaderOnly) bytes.truncate(60);
  QFile out(dir + QStringLiteral("/Piatto10cmC.stl"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
}

QStringList Messages(const QByteArray& stderrText) {
  QStringList messages;
  for (const QByteArray& line : stderrText.split('\n'))
    if (line.startsWith("message: ")) messages << QString::fromUtf8(line.mid(9));
  return messages;
}

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupProcessTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartupProcessTest, ReportsAndRunsOrStops) {
  const StartCase& c = GetParam();
  QTemporaryDir exeDir, workDir;
  const QString exe = exeDir.path() + QStringLiteral("/RQ7_prj");
  ASSERT_TRUE(QFile::copy(QStringLiteral(RQ7_PRJ_EXE), exe));
  WritePlate(exeDir.path(), c.plate);

  QProcess process;
  process.setWorkingDirectory(workDir.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("RQ7_MESSAGES_TO_STDERR"), QStringLiteral("1"));
  process.setProcessEnvironment(env);
  process.setReadChannel(QProcess::StandardError);
  process.start(exe, {});
  ASSERT_TRUE(process.waitForStarted(10000));

  QByteArray err;
  if (c.keepsRunning) {
    // "started" comes once the loop runs; the program must still run a while later.
    while (!err.contains("started\n") && process.waitForReadyRead(20000))
      err += process.readAllStandardError();
    ASSERT_TRUE(err.contains("started\n")) << err.constData();
    // Both windows exist once the loop runs; the slicing window waits hidden.
    EXPECT_TRUE(err.contains("window Form1 shown\nwindow Form2 hidden\nstarted\n"))
        << err.constData();
    EXPECT_FALSE(process.waitForFinished(1500)) << "the program stopped: " << err.constData();
    err += process.readAllStandardError();
    process.kill();
    process.waitForFinished(5000);
  } else {
    ASSERT_TRUE(process.waitForFinished(20000));
    err = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_FALSE(err.contains("started\n"));
  }
  const QStringList messages = Messages(err);
  ASSERT_EQ(messages.size(), c.messages) << err.constData();
  if (c.plate == Plate::Missing) {
    EXPECT_TRUE(messages[0].contains(exeDir.path() + QStringLiteral("/Piatto10cmC.stl")))
        << messages[0].toStdString();
  } else if (c.messages > 0) {
    EXPECT_EQ(messages[0].toStdString(), c.message);
  }
}

// Model files named on the command line, relative to the working directory, are listed in
// order once the program runs; one that cannot be read is reported and the rest still load.
TEST(StartupFilesTest, OpensTheFilesNamedOnTheCommandLine) {
  QTemporaryDir exeDir, workDir;
  const QString exe = exeDir.path() + QStringLiteral("/RQ7_prj");
  ASSERT_TRUE(QFile::copy(QStringLiteral(RQ7_PRJ_EXE), exe));
  WritePlate(exeDir.path(), Plate::Good);
  QFile model(QStringLiteral(RQ7_PLATE_FILE));
  for (const char* name : {"a.stl", "b.stl"})
    ASSERT_TRUE(model.copy(workDir.path() + QStringLiteral("/") + QLatin1String(name)));

  QProcess process;
  process.setWorkingDirectory(workDir.path());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("RQ7_MESSAGES_TO_STDERR"), QStringLiteral("1"));
  process.setProcessEnvironment(env);
  process.setReadChannel(QProcess::StandardError);
  process.start(exe, {"a.stl", "missing.stl", "b.stl"});
  ASSERT_TRUE(process.waitForStarted(10000));
  QByteArray err;
  while (!err.contains("started\n") && process.waitForReadyRead(30000))
    err += process.readAllStandardError();
  process.kill();
  process.waitForFinished(5000);
  EXPECT_TRUE(err.contains("row a.stl\nrow b.stl\nwindow Form1 shown\n")) << err.constData();
  const QStringList messages = Messages(err);
  ASSERT_EQ(messages.size(), 1) << err.constData();
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Cannot open file \"%1/missing.stl\". ")
                                         .arg(QDir(workDir.path()).canonicalPath())))
      << messages[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Plates, StartupProcessTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StartCase>& info) {
                           return info.param.name;
                         });

}  // namespace
