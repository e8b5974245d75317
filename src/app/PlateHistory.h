#pragma once
// Undo and redo of the plate's edits. A step holds what it needs to go both ways: the
// placements before and after, or a model taken off the plate (its store and meshes, moved
// into the step, never copied). Steps run strictly in order, so the object indices a step
// recorded are valid whenever it is undone or redone.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

class TPlateHistory {
 public:
  struct tStep {
    std::function<void()> undo, redo;
    std::shared_ptr<void> holds;  // what the step keeps alive (a removed model), if anything
  };

  explicit TPlateHistory(size_t depth = 100) : depth_(depth) {}

  // A step that has just been done: the steps undone before it are dropped, and the oldest
  // step once more than the depth are kept.
  void Done(tStep step);
  // Each returns false when there is nothing to undo or redo.
  bool Undo();
  bool Redo();
  size_t UndoCount() const { return done_.size(); }
  size_t RedoCount() const { return undone_.size(); }
  void Clear();

 private:
  size_t depth_;
  std::deque<tStep> done_, undone_;
};
