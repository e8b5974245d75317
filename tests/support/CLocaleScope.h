#pragma once
// Switches the C library's locale for a test's scope, as Qt does for the user's locale at
// start-up; number text must read and write the same under any of them.

#include <clocale>
#include <string>

class CLocaleScope {
 public:
  explicit CLocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~CLocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;
  bool Active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};
