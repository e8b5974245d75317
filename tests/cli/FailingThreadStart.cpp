// Preloaded into a child process: lets the first RQ7_TEST_THREAD_STARTS thread starts through
// and fails every later one with EAGAIN, as a process limit (prlimit --nproc) does.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using tCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

long Allowed() {
  const char* text = std::getenv("RQ7_TEST_THREAD_STARTS");
  return text != nullptr ? std::atol(text) : 1000000;
}

// Thread starts still allowed before this one.
long Left() {
  static std::atomic<long> left{Allowed()};
  return left.fetch_sub(1);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  if (Left() <= 0) return EAGAIN;
  static const auto real = reinterpret_cast<tCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}
