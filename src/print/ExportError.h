#pragma once
// Failures of a layer export.

#include "rtl/SysUtils.h"

// The export could not be finished: an unwritable target, a failing encoder or archive.
class EExportError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EExportError"; }
};

// The export was cancelled; nothing was left behind.
class EExportCancelled : public EExportError {
 public:
  EExportCancelled() : EExportError("Export cancelled") {}
  const char* ClassName() const override { return "EExportCancelled"; }
};
