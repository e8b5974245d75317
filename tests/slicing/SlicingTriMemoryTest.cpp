// A cut whose segment list cannot grow any more: each failed addition is reported in its own
// box and the cut carries on. Runs in a child process whose address space is capped just above
// what the cut needs before that growth.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "MessageRecorder.h"
#include "SlicingTri.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCapWorks = false;  // the sanitizer reserves terabytes up front
#else
constexpr bool kAddressSpaceCapWorks = true;
#endif

size_t AddressSpaceInUse() {
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// 2^20 crossing facets fill the list's capacity exactly (2^20 elements of 40 bytes); the next
// growth needs another 80 MiB, the path of the stored segments 24 MiB.
constexpr int32_t kFits = 1 << 20;
constexpr int32_t kRefused = 5;

void CutUnderCap() {
  tSTLtype store;
  const int32_t n = kFits + kRefused;
  store.tri.SetLength(n);
  store.size = n;
  for (tris& t : store.tri) t = {{0, 0, 10}, {10, 0, 0}, {0, 20, 0}};
  TPath3D path(nullptr);
  int errors = 0;
  QString error, last;
  QStringList order;
  const TMessageHook previous = SetMessageHook([&](const QString& text) {
    const bool isError = text.contains(QStringLiteral(" errore, messaggio : "));
    errors += isError;
    if (isError) error = text;
    if (!isError || errors == 1) order.append(isError ? QStringLiteral("<error>") : text);
  });
  const rlimit cap{AddressSpaceInUse() + (96u << 20), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &cap);
  doZCUT(5, store, -1, path);
  std::fprintf(stderr, "[%s] errors=%d \"%s\" elements=%zu\n", qPrintable(order.join('|')), errors,
               qPrintable(error), path.Path().Points().size());
  std::fflush(stderr);
  _exit(0);
}

TEST(doZCUTDeathTest, FailedGrowthIsReportedPerSegmentAndTheCutGoesOn) {
  if (!kAddressSpaceCapWorks) GTEST_SKIP() << "address space cap not usable under the sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first refused addition was already written and counted; the later ones are not.
  EXPECT_EXIT(CutUnderCap(), testing::ExitedWithCode(0),
              "\\[init ok\\|<error>\\|1048576\\|ready to export\\] errors=6 "
              "\"EOutOfMemory errore, messaggio : Out of memoryg,h\" elements=2097153");
}

}  // namespace
