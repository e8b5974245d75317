// rq7-slice among other processes: signals, a terminal, a full standard output, a limit on
// threads, and a system without /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

#include "StlFiles.h"

namespace {

struct tRun {
  int status = -1;
  std::string out, err;
};

const QString kSlice = QStringLiteral(RQ7_SLICE_PATH);

class SliceProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    // 40 mm tall: 4,000 layers of 0.01 mm keep an export busy for a while.
    stlfiles::Write(Path("box.stl"), stlfiles::Binary(stlfiles::Box(-20, -20, 0, 20, 20, 40)));
    // 20 layers of the default 0.1 mm.
    stlfiles::Write(Path("small.stl"), stlfiles::Binary(stlfiles::Box(-5, -5, 0, 5, 5, 2)));
  }
  std::string Path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }
  QString QPath(const std::string& name) const { return QString::fromStdString(Path(name)); }
  QStringList Left() const {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  // A long export (4,000 layers) into an archive and a folder.
  QStringList LongJob() const {
    return {"--layer-height", "0.01",          "--png-dir", QPath("pngs"), "-o",
            QPath("box.sl1"), QPath("box.stl")};
  }
  static tRun Finish(QProcess& p) {
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
  }
  static tRun Run(QProcess& p, const QStringList& args) {
    p.start(kSlice, args);
    return Finish(p);
  }
  // Started, and past its first layers.
  static void StartLayers(QProcess& p, const QStringList& args) {
    p.setReadChannel(QProcess::StandardError);
    p.start(kSlice, args);
    QByteArray err;
    while (!err.contains("layers/s") && p.state() != QProcess::NotRunning) {
      p.waitForReadyRead(1000);
      err = p.peek(1 << 20);
    }
  }

  QTemporaryDir dir;
};

// SIGINT (Ctrl+C) and SIGTERM both cancel: nothing is left behind, and the status says which.
TEST_F(SliceProcessTest, SignalsCancelAndLeaveNothingBehind) {
  const struct { int signal, status; } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  const QStringList inputs = Left();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    QProcess p;
    StartLayers(p, LongJob());
    ::kill(static_cast<pid_t>(p.processId()), c.signal);
    const tRun r = Finish(p);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find("\nrq7-slice: Export cancelled\n"), std::string::npos) << r.err;
    EXPECT_EQ(Left(), inputs);
  }
}

// Whether the process still has its own handler for the signal.
bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// A second Ctrl+C ends a process that is slow to stop, by the signal's default action.
TEST_F(SliceProcessTest, SecondInterruptEndsTheProcess) {
  QProcess p;
  StartLayers(p, LongJob());
  const auto pid = static_cast<pid_t>(p.processId());
  ::kill(pid, SIGINT);
  // The first one is taken once the handler has given the signal back to the system.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Catches(pid, SIGINT) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(pid, SIGINT);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << p.readAllStandardError().toStdString();
}

// The bar is redrawn in place on a terminal; an error after it starts on a line of its own.
TEST_F(SliceProcessTest, ErrorOnATerminalStartsOnANewLine) {
  // Layer 1's file name is taken by a folder.
  QDir().mkpath(QPath("pngs/box00001.png"));
  int terminal = -1;
  const std::string exe = RQ7_SLICE_PATH, pngs = Path("pngs"), out = Path("box.sl1"),
                    model = Path("box.stl");
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);  // the report; only the error stream is on the terminal
    ::execl(exe.c_str(), exe.c_str(), "--png-dir", pngs.c_str(), "-o", out.c_str(), model.c_str(),
            nullptr);
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 1) << seen;
  const size_t bar = seen.find("\r  0% ["), error = seen.find("rq7-slice: Cannot write");
  ASSERT_NE(bar, std::string::npos) << seen;
  ASSERT_NE(error, std::string::npos) << seen;
  EXPECT_LT(bar, error);
  EXPECT_EQ(seen.substr(error - 2, 2), "\r\n") << seen;  // the terminal's form of "\n"
}

// Standard output on a full device: the report is lost, and the status and a message say so.
TEST_F(SliceProcessTest, FullStandardOutputFails) {
  const QStringList cases[] = {{"--help"}, {"-o", QPath("small.sl1"), QPath("small.stl")}};
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    const tRun r = Run(p, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rq7-slice: Cannot write to standard output: No space left on device\n"),
              std::string::npos)
        << r.err;
  }
}

// Under a limit on threads the export and the supports carry on with the workers the system
// lets live, or fail with the reason when not even one may start; they never abort.
TEST_F(SliceProcessTest, ThreadStartsRefusedByALimit) {
  const struct {
    const char* starts;
    bool supports;
    int status;
    std::string line;  // of the output or the error stream
  } cases[] = {
      {"3", false, 0, "(processor time over 3 threads)"},
      {"3", true, 0, "(processor time over 3 threads)"},
      {"0", false, 1,
       "rq7-slice: Cannot start a worker thread: Resource temporarily unavailable\n"},
  };
  const QStringList inputs = Left();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.starts) + (c.supports ? " with supports" : ""));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", RQ7_FAILING_THREAD_START);
    env.insert("RQ7_TEST_THREAD_STARTS", c.starts);
    env.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
    p.setProcessEnvironment(env);
    QStringList args = {"--threads",       "8", "--timings", "-o", QPath("small.sl1"),
                        QPath("small.stl")};
    if (c.supports) args.prepend("--supports");
    const tRun r = Run(p, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.out + r.err).find(c.line), std::string::npos) << r.out << r.err;
    EXPECT_EQ(QFile::remove(QPath("small.sl1")), c.status == 0);
    EXPECT_EQ(Left(), inputs);
  }
}

// A process let run on one processor (a container's or a job system's share of a machine) keeps
// its pool to that one, rather than a worker per processor the machine has.
TEST_F(SliceProcessTest, APoolKeepsToTheProcessorsItMayRunOn) {
  const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
  if (taskset.isEmpty()) GTEST_SKIP() << "taskset is not installed";
  QProcess p;
  p.start(taskset, {"-c", "0", kSlice, "--timings", "-o", QPath("small.sl1"), QPath("small.stl")});
  const tRun r = Finish(p);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(processor time over 1 threads)"), std::string::npos) << r.out;
}

// A shell command run with /proc hidden: in a user and mount namespace of its own, with an
// empty file system mounted over /proc.
tRun RunWithoutProc(const QString& command, const QString& cwd) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.start(QStringLiteral("unshare"),
          {"-Urm", "sh", "-c", "mount -t tmpfs none /proc || exit 99\n" + command});
  if (!p.waitForStarted()) return {};  // no unshare here
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitCode(), p.readAllStandardOutput().toStdString(),
          p.readAllStandardError().toStdString()};
}

// Whether this system lets a process hide /proc so (some forbid user namespaces).
bool CanHideProc() {
  const tRun r = RunWithoutProc(QStringLiteral("test -e /proc/self/exe || echo hidden"), ".");
  return r.status == 0 && r.out == "hidden\n";
}

// Without /proc the default profile beside the program is still found: through the path the
// program was started by, as typed, relative to the working directory or along PATH.
TEST_F(SliceProcessTest, DefaultProfileFoundWithoutProc) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's run-time reads /proc before the program starts";
#endif
  const QFileInfo exe(kSlice);
  const QString exeDir = exe.absolutePath(), above = QFileInfo(exeDir).absolutePath();
  // A file of that name that is no program comes first along PATH.
  QDir().mkpath(QPath("bin"));
  stlfiles::Write(Path("bin/rq7-slice"), "#!/bin/sh\n");
  const QString job = " -o '" + QPath("small.sl1") + "' '" + QPath("small.stl") + "'";
  // Run from the scratch folder or the one above the program's, where no profile lies.
  const struct {
    const char* name;
    QString cwd, command;
  } cases[] = {
      {"absolute path", dir.path(), "exec '" + kSlice + "'" + job},
      {"relative path", above, "exec ./" + QFileInfo(exeDir).fileName() + "/rq7-slice" + job},
      {"along PATH", dir.path(),
       "PATH='/nowhere:" + QPath("bin") + ":" + exeDir + ":/usr/bin:/bin' exec rq7-slice" + job},
  };
  if (!CanHideProc()) GTEST_SKIP() << "this system lets no process hide /proc";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tRun r = RunWithoutProc(c.command, c.cwd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Layers: 20 of 0.1 mm\n"), std::string::npos) << r.out;
    QFile::remove(QPath("small.sl1"));
  }
}

}  // namespace
