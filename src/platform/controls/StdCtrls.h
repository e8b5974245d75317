#pragma once
// The small widgets that the model layer is handed: a label and a progress arc.

#include <QLabel>
#include <QWidget>

class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  QString Text() const { return text(); }
  void SetText(const QString& t) { setText(t); }
};

// An arc drawn from StartAngle, sweeping EndAngle degrees clockwise (both in degrees,
// 0 pointing right, -90 at twelve o'clock).
class TArc : public QWidget {
  Q_OBJECT
 public:
  explicit TArc(QWidget* parent = nullptr) : QWidget(parent) {}
  float StartAngle() const { return startAngle_; }
  void SetStartAngle(float a);
  float EndAngle() const { return endAngle_; }
  void SetEndAngle(float a);
  void SetStroke(QColor color, float thickness);

 signals:
  void EndAngleChanged(float angle);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float startAngle_ = -90;
  float endAngle_ = -90;
  QColor stroke_ = Qt::white;
  float thickness_ = 15;
};
