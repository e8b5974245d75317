#pragma once
// The one place that knows which jobs read the plate's models (a load, the export, supports
// being generated, a model being oriented, ...), and the one answer a plate-changing command
// gets while one runs. Every command that adds, drops, deletes or changes a model asks here.

#include <QString>
#include <functional>
#include <vector>

class TPlateJobs {
 public:
  // A kind of job: what it is doing, said as "The layers are still being exported", and
  // whether one runs now.
  void Add(QString doing, std::function<bool()> running);
  // What the first running job is doing, or empty when none runs.
  QString Running() const;
  bool Busy() const { return !Running().isEmpty(); }
  // When a job reads the plate: says so and returns true, and the command does nothing.
  bool Refused() const;
  // The message of a command refused while a job is doing doing.
  static QString RefusedText(const QString& doing);

 private:
  struct tKind {
    QString doing;
    std::function<bool()> running;
  };
  std::vector<tKind> kinds_;
};
