/*
 * Docks children by shrinking one rectangle. setGeometry passes a working copy of its rectangle to
 * Place, which returns the child's bounds and cuts the used strip off the copy; Apply then moves
 * the child there. The order of entries_ therefore matters: a Top child added before a Left one
 * spans the full width, and the Left one starts below it.
 */
#include "AlignLayout.h"

#include <QWidget>

TDockLayout::TDockLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

TDockLayout::~TDockLayout() = default;

void TDockLayout::AddControl(QWidget* w, TAlignLayout align, QMargins margins, QSize size) {
  // Makes w a child of the layout's widget, which then owns it; the QWidgetItem stored below does
  // not delete its widget.
  addChildWidget(w);
  // setGeometry skips None children, so they get their place here, once; an invalid size (the
  // default) keeps the widget's own.
  if (align == TAlignLayout::None)
    w->setGeometry(QRect(w->pos(), size.isValid() ? size : w->size()));
  entries_.push_back({std::make_unique<QWidgetItem>(w), align, margins, size});
  invalidate();
}

// The layout takes ownership of the item. An item added this way carries no alignment, so it fills
// the space left.
void TDockLayout::addItem(QLayoutItem* item) {
  entries_.push_back({std::unique_ptr<QLayoutItem>(item), TAlignLayout::Client, {}, {}});
}

int TDockLayout::count() const {
  return static_cast<int>(entries_.size());
}

QLayoutItem* TDockLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? entries_[index].item.get() : nullptr;
}

// Ownership passes to the caller; a null result for a bad index ends loops that empty the layout.
QLayoutItem* TDockLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = entries_[index].item.release();
  entries_.erase(entries_.begin() + index);
  return item;
}

QSize TDockLayout::sizeHint() const {
  return minimumSize();
}

// Top and Bottom add only height, Left and Right only width: a Top child 30 high with margins of 5
// above and below, plus a Left child 100 wide without margins, gives 100 x 40.
QSize TDockLayout::minimumSize() const {
  int w = 0, h = 0;
  for (const Entry& e : entries_) {
    const QMargins& m = e.margins;
    if (e.align == TAlignLayout::Top || e.align == TAlignLayout::Bottom)
      h += m.top() + e.size.height() + m.bottom();
    if (e.align == TAlignLayout::Left || e.align == TAlignLayout::Right)
      w += m.left() + e.size.width() + m.right();
  }
  return {w, h};
}

// Takes the child's rectangle out of the free space (for side alignments) and returns it.
QRect TDockLayout::Place(const Entry& e, QRect& space) {
  const QMargins& m = e.margins;
  // Computed before space shrinks, since the child lies in the strip about to be cut off.
  const QRect inner = space.marginsRemoved(m);
  switch (e.align) {
    case TAlignLayout::Top:
      space.setTop(space.top() + m.top() + e.size.height() + m.bottom());
      return {inner.left(), inner.top(), inner.width(), e.size.height()};
    case TAlignLayout::Bottom:
      space.setBottom(space.bottom() - m.top() - e.size.height() - m.bottom());
      // QRect::bottom() is top + height - 1, hence the + 1: in a space from 0 to 99 a child 20
      // high starts at 80.
      return {inner.left(), inner.bottom() + 1 - e.size.height(), inner.width(), e.size.height()};
    case TAlignLayout::Left:
      space.setLeft(space.left() + m.left() + e.size.width() + m.right());
      return {inner.left(), inner.top(), e.size.width(), inner.height()};
    case TAlignLayout::Right:
      space.setRight(space.right() - m.left() - e.size.width() - m.right());
      return {inner.right() + 1 - e.size.width(), inner.top(), e.size.width(), inner.height()};
    case TAlignLayout::Client:
      return inner;
    case TAlignLayout::Center:
      // Client and Center leave space unchanged, so several such children overlap.
      return {inner.left() + (inner.width() - e.size.width()) / 2,
              inner.top() + (inner.height() - e.size.height()) / 2, e.size.width(),
              e.size.height()};
    case TAlignLayout::None:
      break;
  }
  return e.item->geometry();
}

// Hidden children are placed too (a layout item would skip them), so they show in place.
void TDockLayout::Apply(const Entry& e, const QRect& r) {
  if (QWidget* w = e.item->widget())
    w->setGeometry(r);
  else
    e.item->setGeometry(r);
}

void TDockLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  QRect space = rect;
  // Side-aligned children first, in order; the filling and centred ones get what is left.
  for (const Entry& e : entries_) {
    const bool side = e.align != TAlignLayout::Client && e.align != TAlignLayout::Center &&
                      e.align != TAlignLayout::None;
    if (side) Apply(e, Place(e, space));
  }
  for (const Entry& e : entries_) {
    if (e.align == TAlignLayout::Client || e.align == TAlignLayout::Center)
      Apply(e, Place(e, space));
  }
}
