#include "PlateHistory.h"

void TPlateHistory::Done(tStep step) {
  undone_.clear();
  done_.push_back(std::move(step));
  while (done_.size() > depth_) done_.pop_front();
}

// A step leaves its list only after it ran: an exception keeps the history as it was.
bool TPlateHistory::Undo() {
  if (done_.empty()) return false;
  done_.back().undo();
  undone_.push_back(std::move(done_.back()));
  done_.pop_back();
  return true;
}

bool TPlateHistory::Redo() {
  if (undone_.empty()) return false;
  undone_.back().redo();
  done_.push_back(std::move(undone_.back()));
  undone_.pop_back();
  return true;
}

void TPlateHistory::Clear() {
  done_.clear();
  undone_.clear();
}
