// Preloaded into a child process: lets at most RQ7_TEST_THREAD_STARTS started threads live at
// once and fails every start past that with EAGAIN, as a process limit (prlimit --nproc) does.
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

std::atomic<long>& Left() {
  static std::atomic<long> left{Allowed()};
  return left;
}

struct tStart {
  void* (*start)(void*);
  void* arg;
};

// A thread that has ended gives its place back.
void* Run(void* start) {
  const tStart s = *static_cast<tStart*>(start);
  delete static_cast<tStart*>(start);
  void* result = s.start(s.arg);
  ++Left();
  return result;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  if (Left().fetch_sub(1) <= 0) {
    ++Left();
    return EAGAIN;
  }
  static const auto real = reinterpret_cast<tCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  auto* s = new tStart{start, arg};
  const int status = real(thread, attr, Run, s);
  if (status != 0) {
    delete s;
    ++Left();
  }
  return status;
}
