#pragma once
// Docking layout: each child is aligned to a side of the space left by the children before it,
// fills what is left (Client) or is centred in it (Center), with margins of its own. Top and
// bottom children keep their height, left and right ones their width.

#include <QLayout>
#include <QMargins>
#include <memory>
#include <vector>

enum class TAlignLayout { None, Top, Bottom, Left, Right, Client, Center };

class TDockLayout : public QLayout {
 public:
  explicit TDockLayout(QWidget* parent = nullptr);
  ~TDockLayout() override;

  // Adds a child with its alignment, margins and size (height for Top/Bottom, width for
  // Left/Right, both for Center and None).
  void AddControl(QWidget* w, TAlignLayout align, QMargins margins = {}, QSize size = {});

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Entry {
    std::unique_ptr<QLayoutItem> item;
    TAlignLayout align = TAlignLayout::None;
    QMargins margins;
    QSize size;
  };
  static QRect Place(const Entry& e, QRect& space);
  static void Apply(const Entry& e, const QRect& r);
  std::vector<Entry> entries_;
};
