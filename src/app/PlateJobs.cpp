/*
 * Asks the registered kinds of job in the order they were added; the first that runs supplies the
 * text of the refusal.
 */
#include "PlateJobs.h"

#include <utility>

#include "controls/Forms.h"

void TPlateJobs::Add(QString doing, std::function<bool()> running) {
  kinds_.push_back({std::move(doing), std::move(running)});
}

QString TPlateJobs::Running() const {
  for (const tKind& k : kinds_)
    if (k.running()) return k.doing;
  return {};
}

bool TPlateJobs::Refused() const {
  const QString doing = Running();
  // Empty text means idle, so each kind needs a non-empty doing.
  if (doing.isEmpty()) return false;
  ShowMessage(RefusedText(doing));
  return true;
}

QString TPlateJobs::RefusedText(const QString& doing) {
  return doing + QStringLiteral("; try again when it has finished.");
}
