#pragma once
// Every file the program writes goes through here: the new content is written to a temporary
// file beside the target, flushed to the disk, and only then renamed over the target. A failure
// at any step (a full disk, a folder that takes no file) removes the temporary file, leaves the
// old file as it was, and raises EWriteError "Cannot write "<path>": <reason>".

#include <cstdio>
#include <functional>
#include <string>

#include "SysUtils.h"

class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const override { return "EWriteError"; }
};

// write fills the temporary file through a stream; what it raises goes on after the clean-up.
void SaveFile(const std::string& path, const std::function<void(std::FILE*)>& write);
// The same for text or bytes.
void SaveFile(const std::string& path, const std::string& bytes);
