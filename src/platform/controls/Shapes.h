#pragma once
// Plain 2D shapes: a filled circle with a stroke, and a line along one edge of its box.

#include <QColor>
#include <QWidget>

// An ellipse inscribed in the control's box, filled, with a stroke of one pixel.
class TCircle : public QWidget {
  Q_OBJECT
 public:
  explicit TCircle(QWidget* parent = nullptr);
  void SetFill(QColor c);
  void SetStroke(QColor c);
  QColor Fill() const { return fill_; }
  QColor Stroke() const { return stroke_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_{0xE0, 0xE0, 0xE0};
  QColor stroke_{Qt::black};
};

enum class TLineType { Diagonal, Top, Left, Bottom };

// A line of a given thickness; Bottom draws it along the lower edge of the box.
class TLine : public QWidget {
  Q_OBJECT
 public:
  explicit TLine(QWidget* parent = nullptr);
  void SetLineType(TLineType t);
  void SetStroke(QColor c, float thickness);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLineType type_ = TLineType::Diagonal;
  QColor stroke_{Qt::black};
  float thickness_ = 1;
};
