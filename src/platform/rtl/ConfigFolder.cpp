/*
 * Builds the folder's path from the environment on each call, without checking that it exists or
 * creating it.
 */
#include "ConfigFolder.h"

#include <cstdlib>

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/RQ7_prj/";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/RQ7_prj/";
  return {};
}
