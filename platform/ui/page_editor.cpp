/*
 * Lets the user edit a report template on a drawn page: choose, move and size items, size bands,
 * and undo. Lengths in the template are millimetres; mouse positions and rectangles are page
 * pixels, which are millimetres times Scale. A press decides what the drag will do, each move
 * recomputes the result from the template as it was at the press, and the release records one undo
 * step if anything changed. Edits go straight into the caller's template, while base_ holds the
 * last recorded state, against which changes are noticed. Items are referred to by band and index,
 * so removing any means renewing the selection.
 */
#include "platform/ui/page_editor.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/localizer.h"

namespace ui {

namespace {

// How near (in page pixels) a press must come to a band's bottom edge to
// take the edge.
constexpr double kEdgePx = 3;
// Side of a selected item's sizing square. It is not multiplied by Scale, so the square keeps its
// size at any zoom.
constexpr double kHandlePx = 6;
// How far (in page pixels) the mouse must travel with its button down
// before a press becomes a drag: a hand that clicks an item to choose it
// moves a pixel or two, and that must not move the item onto the grid.
constexpr double kDragStartPx = 4;

// Compares the JSON texts, so two templates are the same when they would be written the same.
bool SameTemplate(const rpt::Template& a, const rpt::Template& b) {
  return rpt::TemplateToJson(a) == rpt::TemplateToJson(b);
}

}  // namespace

PageEditor::PageEditor(Component* parent, std::string name) : Control(parent, std::move(name)) {
  Color.SetSilently(clWhite);
}

PageEditor::~PageEditor() = default;

void PageEditor::SetTemplate(rpt::Template* t) {
  // Only the pointer is kept: the template must outlive its use here, and edits change the
  // caller's object. The history starts again, because its steps belong to the former template.
  t_ = t;
  undo_.clear();
  redo_.clear();
  selection_.clear();
  band_ = -1;
  drag_ = Drag::None;
  if (t_) base_ = *t_;
  Repaint();
}

void PageEditor::Repaint() { PropertyChanged(Prop::Items); }

// Bands stack from the top margin in the template's order, as they print;
// page footers sit at the paper's foot (below the others when they do not
// fit above it).
double PageEditor::BandTopMm(int band) const {
  if (!t_ || band < 0 || band >= int(t_->Bands.size())) return 0;
  // With a top margin of 10 and bands of 20 and 30 mm, the second starts at 30 and top ends at 60.
  double top = t_->MarginTop;
  for (int i = 0; i < int(t_->Bands.size()); ++i)
    if (t_->Bands[std::size_t(i)].Kind != rpt::BandKind::Footer) {
      if (i == band) return top;
      top += t_->Bands[std::size_t(i)].Height;
    }
  double footers = 0;
  for (const rpt::Band& b : t_->Bands)
    if (b.Kind == rpt::BandKind::Footer) footers += b.Height;
  // On a 297 mm page with a bottom margin of 10 and 15 mm of footers, the foot is at 272; if the
  // other bands reach down to 280, the footers start at 280 instead.
  double foot = std::max(top, t_->PageHeight - t_->MarginBottom - footers);
  for (int i = 0; i < int(t_->Bands.size()); ++i)
    if (t_->Bands[std::size_t(i)].Kind == rpt::BandKind::Footer) {
      if (i == band) return foot;
      foot += t_->Bands[std::size_t(i)].Height;
    }
  return top;
}

// The page grows past the paper when the bands do not fit, so every band stays inside the drawn
// area with the bottom margin below it.
PageRect PageEditor::PageBounds() const {
  if (!t_) return {};
  double bottom = t_->PageHeight;
  for (int i = 0; i < int(t_->Bands.size()); ++i)
    bottom = std::max(bottom, BandTopMm(i) + t_->Bands[std::size_t(i)].Height + t_->MarginBottom);
  return {0, 0, t_->PageWidth * Scale, bottom * Scale};
}

PageRect PageEditor::BandRect(int band) const {
  if (!t_ || band < 0 || band >= int(t_->Bands.size())) return {};
  return {t_->MarginLeft * Scale, BandTopMm(band) * Scale,
          (t_->PageWidth - t_->MarginLeft - t_->MarginRight) * Scale, t_->Bands[std::size_t(band)].Height * Scale};
}

PageRect PageEditor::ItemRect(int band, int item) const {
  if (!Valid({band, item})) return {};
  const rpt::Item& it = ItemAt({band, item});
  return {(t_->MarginLeft + it.X) * Scale, (BandTopMm(band) + it.Y) * Scale, it.Width * Scale, it.Height * Scale};
}

// Centred on the item's bottom right corner, so half of the square lies outside the item and can
// be pressed there.
PageRect PageEditor::HandleRect(int band, int item) const {
  const PageRect r = ItemRect(band, item);
  return {r.X + r.W - kHandlePx / 2, r.Y + r.H - kHandlePx / 2, kHandlePx, kHandlePx};
}

bool PageEditor::Rubber(PageRect& r) const {
  if (drag_ != Drag::Rubber) return false;
  // The drag may go in any direction; taking the smaller corner and the absolute distances keeps
  // width and height from being negative.
  r = {std::min(x0_, x1_), std::min(y0_, y1_), std::abs(x1_ - x0_), std::abs(y1_ - y0_)};
  return true;
}

std::vector<PageRect> PageEditor::ColumnRects(int band) const {
  if (!t_ || band < 0 || band >= int(t_->Bands.size()) || t_->Cols.Count <= 1) return {};
  const rpt::BandKind k = t_->Bands[std::size_t(band)].Kind;
  if (k != rpt::BandKind::Detail && k != rpt::BandKind::GroupHeader && k != rpt::BandKind::GroupFooter) return {};
  // As the report lays them out: a width of 0 shares the printable width.
  const double printable = t_->PageWidth - t_->MarginLeft - t_->MarginRight;
  const int n = t_->Cols.Count;
  // With 190 mm printable, 3 columns, a gap of 5 and a width of 0, each column is (190 - 10) / 3 =
  // 60 mm wide, and they start 0, 65 and 130 mm from the left margin.
  const double w = t_->Cols.Width > 0 ? t_->Cols.Width : (printable - t_->Cols.Gap * (n - 1)) / n;
  const PageRect b = BandRect(band);
  std::vector<PageRect> out;
  for (int c = 0; c < n; ++c) out.push_back({(t_->MarginLeft + c * (w + t_->Cols.Gap)) * Scale, b.Y, w * Scale, b.H});
  return out;
}

// A band that flows into columns prints each record in one column, its
// items placed from the column's left: they stay inside its first column.
double PageEditor::BandWidthMm(int band) const {
  // Needs a template. ColumnRects is empty for a band that does not flow, which then gets the full
  // printable width.
  const std::vector<PageRect> cols = ColumnRects(band);
  if (!cols.empty()) return cols.front().W / Scale;
  return t_->PageWidth - t_->MarginLeft - t_->MarginRight;
}

std::string PageEditor::BandLabel(int band) const {
  if (!t_ || band < 0 || band >= int(t_->Bands.size())) return {};
  const rpt::Band& b = t_->Bands[std::size_t(band)];
  std::string label = rpt::BandKindName(b.Kind, App().localizer().English());
  if (!b.Name.empty()) label += "  " + b.Name;
  return label;
}

int PageEditor::BandAt(double x, double y) const {
  if (!t_) return -1;
  for (int b = 0; b < int(t_->Bands.size()); ++b)
    if (BandRect(b).Contains(x, y)) return b;
  return -1;
}

bool PageEditor::Valid(const PageItemRef& r) const {
  return t_ && r.Band >= 0 && r.Band < int(t_->Bands.size()) && r.Item >= 0 &&
         r.Item < int(t_->Bands[std::size_t(r.Band)].Items.size());
}

// The reference must be valid (see Valid). The result points into the band's vector, so adding or
// erasing items there makes it stale.
rpt::Item& PageEditor::ItemAt(const PageItemRef& r) const {
  return t_->Bands[std::size_t(r.Band)].Items[std::size_t(r.Item)];
}

bool PageEditor::IsSelected(int band, int item) const {
  return std::find(selection_.begin(), selection_.end(), PageItemRef{band, item}) != selection_.end();
}

// An item of -1 chooses the band alone. An item already chosen is not added twice, which the
// removal of selected items by index relies on.
void PageEditor::Select(int band, int item, bool add) {
  if (!add) selection_.clear();
  band_ = band;
  if (item >= 0 && Valid({band, item}) && !IsSelected(band, item)) selection_.push_back({band, item});
  SelectionChanged();
}

void PageEditor::ClearSelection() {
  selection_.clear();
  SelectionChanged();
}

void PageEditor::SelectionChanged() {
  Repaint();
  if (OnSelect) OnSelect(this);
}

double PageEditor::Snap(double mm) const {
  // A Grid of 0 or less turns snapping off. With a Grid of 2.5, 6.1 becomes 5 and 6.3 becomes 7.5.
  if (Grid <= 0) return mm;
  return std::round(mm / Grid) * Grid;
}

void PageEditor::UserMouseDown(double x, double y, ShiftState shift) {
  if (!t_ || !EnabledChain()) return;
  if (CanFocus() && !Focused()) SetFocus();
  x0_ = x1_ = x;
  y0_ = y1_ = y;
  // Apply and MoveToBand measure from this copy, not from the template already changed by earlier
  // moves.
  start_ = *t_;
  drag_ = Drag::None;
  dragging_ = false;
  const bool ctrl = shift & ssCtrl;
  // A selected item's sizing square first, then the items (the last drawn
  // on top), then the bands' bottom edges, then the empty bands.
  if (!ctrl)
    for (const PageItemRef& r : selection_)
      if (Valid(r) && HandleRect(r.Band, r.Item).Contains(x, y)) {
        pressed_ = r;
        drag_ = Drag::SizeItem;
        return;
      }
  for (int b = int(t_->Bands.size()) - 1; b >= 0; --b)
    for (int i = int(t_->Bands[std::size_t(b)].Items.size()) - 1; i >= 0; --i)
      if (ItemRect(b, i).Contains(x, y)) {
        pressed_ = {b, i};
        if (ctrl) {
          if (IsSelected(b, i)) {
            std::erase(selection_, PageItemRef{b, i});
            band_ = b;
            SelectionChanged();
          } else {
            Select(b, i, true);
          }
          return;  // Ctrl+click only chooses
        }
        // Pressing an item that is already chosen keeps the whole selection, so several items can
        // be dragged together.
        if (!IsSelected(b, i)) Select(b, i);
        else if (band_ != b) {
          band_ = b;
          SelectionChanged();
        }
        drag_ = Drag::Move;
        return;
      }
  for (int b = 0; b < int(t_->Bands.size()); ++b) {
    const PageRect r = BandRect(b);
    // The edge can be taken from 3 pixels above it to 3 pixels below; where two edges are that
    // close, the earlier band wins.
    if (x >= r.X && x <= r.X + r.W && std::abs(y - (r.Y + r.H)) <= kEdgePx) {
      pressed_ = {b, -1};
      if (!ctrl) Select(b, -1);
      drag_ = Drag::SizeBand;
      return;
    }
  }
  for (int b = 0; b < int(t_->Bands.size()); ++b)
    if (BandRect(b).Contains(x, y)) {
      if (!ctrl) selection_.clear();
      band_ = b;
      SelectionChanged();
      break;
    }
  // With Ctrl the rectangle adds to the present selection; without it, it starts from nothing.
  rubberBase_ = ctrl ? selection_ : std::vector<PageItemRef>{};
  drag_ = Drag::Rubber;
}

void PageEditor::UserMouseMove(double x, double y) {
  if (!t_ || drag_ == Drag::None) return;
  x1_ = x;
  y1_ = y;
  // Either direction is enough: 1 pixel across and 4 down starts a drag. Once started it stays
  // one, even if the mouse comes back to where it was pressed.
  if (!dragging_ && std::abs(x - x0_) < kDragStartPx && std::abs(y - y0_) < kDragStartPx) return;
  dragging_ = true;
  Apply(x, y);
}

void PageEditor::Apply(double x, double y) {
  // Measured from the press, not from the last move. With a Grid of 1, ten moves of 0.3 mm carry
  // an item 3 mm; snapping each small move on its own would round it back every time.
  const double dx = (x - x0_) / Scale, dy = (y - y0_) / Scale;
  switch (drag_) {
    case Drag::None:
      return;
    case Drag::Move:
      for (const PageItemRef& r : selection_) {
        if (!Valid(r)) continue;
        const rpt::Item& from = start_.Bands[std::size_t(r.Band)].Items[std::size_t(r.Item)];
        const rpt::Band& band = t_->Bands[std::size_t(r.Band)];
        rpt::Item& it = ItemAt(r);
        // An item stays on its band and on the paper.
        const double maxX = std::max(0.0, BandWidthMm(r.Band) - it.Width);
        // An item taller than its band gets a limit of 0, since std::clamp needs an upper bound no
        // lower than the lower one. Clamping comes after snapping, so an item against the edge may
        // lie off the grid.
        const double maxY = std::max(0.0, band.Height - it.Height);
        it.X = std::clamp(Snap(from.X + dx), 0.0, maxX);
        it.Y = std::clamp(Snap(from.Y + dy), 0.0, maxY);
      }
      break;
    case Drag::SizeItem:
      if (Valid(pressed_)) {
        const rpt::Item& from = start_.Bands[std::size_t(pressed_.Band)].Items[std::size_t(pressed_.Item)];
        rpt::Item& it = ItemAt(pressed_);
        // One grid step is the smallest size, so an item cannot be shrunk to nothing or turned
        // inside out while Grid is above 0.
        it.Width = std::max(Grid, Snap(from.Width + dx));
        it.Height = std::max(Grid, Snap(from.Height + dy));
      }
      break;
    case Drag::SizeBand:
      if (pressed_.Band >= 0 && pressed_.Band < int(t_->Bands.size()))
        t_->Bands[std::size_t(pressed_.Band)].Height =
            std::max(Grid, Snap(start_.Bands[std::size_t(pressed_.Band)].Height + dy));
      break;
    case Drag::Rubber: {
      PageRect rr;
      Rubber(rr);
      // Rebuilt on each move, so an item the rectangle no longer touches drops out again.
      selection_ = rubberBase_;
      for (int b = 0; b < int(t_->Bands.size()); ++b)
        for (int i = 0; i < int(t_->Bands[std::size_t(b)].Items.size()); ++i)
          if (rr.Touches(ItemRect(b, i)) && !IsSelected(b, i)) selection_.push_back({b, i});
      break;
    }
  }
  Repaint();
}

void PageEditor::UserMouseUp(double x, double y) {
  if (!t_ || drag_ == Drag::None) return;
  x1_ = x;
  y1_ = y;
  if (!dragging_ && std::abs(x - x0_) < kDragStartPx && std::abs(y - y0_) < kDragStartPx) {
    // A click: it chose, it moved nothing.
    x1_ = x0_;
    y1_ = y0_;
  } else {
    // The release may be far from the press with no move in between; it still counts as a drag and
    // is applied below.
    dragging_ = true;
  }
  if (dragging_) Apply(x1_, y1_);
  const Drag was = drag_;
  // Cleared before any handler runs, so Rubber() already answers false when OnSelect is called.
  drag_ = Drag::None;
  if (was == Drag::Rubber) {
    if (!selection_.empty()) band_ = selection_.back().Band;
    SelectionChanged();
    return;
  }
  if (was == Drag::Move && dragging_) {
    // The band under the pointer decides, not the place of the items, which Apply has held inside
    // their own bands.
    const int to = BandAt(x, y);
    if (to >= 0 && Valid(pressed_) && to != pressed_.Band) {
      MoveToBand(to, (x - x0_) / Scale, (y - y0_) / Scale);
      return;
    }
  }
  Repaint();
  // A drag that ends with the template as it was leaves no undo step.
  if (!SameTemplate(*t_, base_)) Stepped();
}

// The items chosen leave their bands for `to`, each where the drag put it
// on the page (kept inside the band and the paper), in the order chosen.
void PageEditor::MoveToBand(int to, double dx, double dy) {
  std::vector<PageItemRef> moving = selection_;
  std::erase_if(moving, [this](const PageItemRef& r) { return !Valid(r); });
  const double bandTop = BandTopMm(to);
  std::vector<rpt::Item> items;
  for (const PageItemRef& r : moving) {
    // Taken from the state at the press, because the items in the template have been clamped to
    // their old bands.
    rpt::Item it = start_.Bands[std::size_t(r.Band)].Items[std::size_t(r.Item)];
    // An item 5 mm down a band that starts at 30, dragged 40 mm down, is at 75 on the page; in a
    // band that starts at 60 its Y becomes 15.
    const double pageY = BandTopMm(r.Band) + it.Y + dy;
    const double maxX = std::max(0.0, BandWidthMm(to) - it.Width);
    const double maxY = std::max(0.0, t_->Bands[std::size_t(to)].Height - it.Height);
    it.X = std::clamp(Snap(it.X + dx), 0.0, maxX);
    it.Y = std::clamp(Snap(pageY - bandTop), 0.0, maxY);
    items.push_back(std::move(it));
  }
  // Taken away from the last, so the places of the others stay right.
  std::vector<PageItemRef> gone = moving;
  // Of items 1 and 3 in a band, 3 goes first; removing 1 first would turn 3 into 2. Chosen items
  // already in the target band are taken out too and come back at its end.
  std::sort(gone.begin(), gone.end(),
            [](const PageItemRef& a, const PageItemRef& b) { return a.Band != b.Band ? a.Band > b.Band : a.Item > b.Item; });
  for (const PageItemRef& r : gone)
    t_->Bands[std::size_t(r.Band)].Items.erase(t_->Bands[std::size_t(r.Band)].Items.begin() + r.Item);
  // Bands above `to` lose no items of its own: its index stays.
  rpt::Band& band = t_->Bands[std::size_t(to)];
  selection_.clear();
  for (rpt::Item& it : items) {
    band.Items.push_back(std::move(it));
    selection_.push_back({to, int(band.Items.size()) - 1});
  }
  band_ = to;
  // The selection already names the new places here, so an OnChange handler does not see stale
  // ones.
  Stepped();
  SelectionChanged();
}

void PageEditor::UserDrag(double x0, double y0, double x1, double y1, ShiftState shift) {
  UserMouseDown(x0, y0, shift);
  // Four even moves, the last on the end point: a drag from 0 to 100 passes 25, 50, 75 and 100.
  for (int step = 1; step <= 4; ++step)
    UserMouseMove(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
  UserMouseUp(x1, y1);
}

// Called after the template has changed: base_ still holds the state before, which is what undo
// needs. A new step makes the undone ones unreachable, so redo_ is emptied.
void PageEditor::Stepped() {
  undo_.push_back(base_);
  redo_.clear();
  base_ = *t_;
  Repaint();
  if (OnChange) OnChange(this);
}

// Records a change made to the template from outside the editor as one undo step. Unlike Stepped
// it does not fire OnChange, and it brings the selection up to date even when the template is
// unchanged.
void PageEditor::Commit() {
  if (!t_) return;
  // Items taken away by the form leave the selection.
  std::erase_if(selection_, [this](const PageItemRef& r) { return !Valid(r); });
  if (band_ >= int(t_->Bands.size())) band_ = -1;
  if (SameTemplate(*t_, base_)) {
    Repaint();
    return;
  }
  undo_.push_back(base_);
  redo_.clear();
  base_ = *t_;
  Repaint();
}

void PageEditor::Restore(const rpt::Template& t) {
  *t_ = t;
  // Kept equal to the template, or the next mouse release would take the restored state for a
  // fresh change and record it.
  base_ = t;
  std::erase_if(selection_, [this](const PageItemRef& r) { return !Valid(r); });
  if (band_ >= int(t_->Bands.size())) band_ = -1;
  Repaint();
  if (OnChange) OnChange(this);
}

void PageEditor::Undo() {
  if (!t_ || undo_.empty()) return;
  // The present state goes to the other list first, since Restore overwrites it. Redo mirrors
  // this.
  redo_.push_back(*t_);
  rpt::Template t = std::move(undo_.back());
  undo_.pop_back();
  Restore(t);
}

void PageEditor::Redo() {
  if (!t_ || redo_.empty()) return;
  undo_.push_back(*t_);
  rpt::Template t = std::move(redo_.back());
  redo_.pop_back();
  Restore(t);
}

void PageEditor::DefaultKeyDown(KeyCode& key, ShiftState shift) {
  if (!t_) return;
  if (shift & ssCtrl) {
    // Ctrl+Z undoes; Ctrl+Y and Ctrl+Shift+Z redo. These keys are used up even when there is no
    // step to take, while other Ctrl keys are left as they came.
    if (key == 'Z' && !(shift & ssShift)) Undo();
    else if (key == 'Y' || key == 'Z') Redo();
    else return;
    key = 0;
    return;
  }
  double dx = 0, dy = 0;
  switch (key) {
    case vk::Left: dx = -Grid; break;
    case vk::Right: dx = Grid; break;
    case vk::Up: dy = -Grid; break;
    case vk::Down: dy = Grid; break;
    case vk::Delete: {
      if (selection_.empty()) return;
      // From the last, so the places of the others stay right.
      std::vector<PageItemRef> gone = selection_;
      std::sort(gone.begin(), gone.end(),
                [](const PageItemRef& a, const PageItemRef& b) { return a.Band != b.Band ? a.Band > b.Band : a.Item > b.Item; });
      for (const PageItemRef& r : gone)
        if (Valid(r)) t_->Bands[std::size_t(r.Band)].Items.erase(t_->Bands[std::size_t(r.Band)].Items.begin() + r.Item);
      selection_.clear();
      key = 0;
      Stepped();
      SelectionChanged();
      return;
    }
    default:
      return;
  }
  if (selection_.empty()) return;
  // A key of 0 counts as used up. With nothing selected the arrows are left untouched.
  key = 0;
  for (const PageItemRef& r : selection_) {
    if (!Valid(r)) continue;
    rpt::Item& it = ItemAt(r);
    const rpt::Band& band = t_->Bands[std::size_t(r.Band)];
    // Shift with an arrow sizes instead of moving. Both measures are snapped whichever arrow is
    // pressed: with a Grid of 1, Shift+Right turns 20 by 3.3 into 21 by 3.
    if (shift & ssShift) {
      it.Width = std::max(Grid, Snap(it.Width + dx));
      it.Height = std::max(Grid, Snap(it.Height + dy));
    } else {
      it.X = std::clamp(Snap(it.X + dx), 0.0, std::max(0.0, BandWidthMm(r.Band) - it.Width));
      it.Y = std::clamp(Snap(it.Y + dy), 0.0, std::max(0.0, band.Height - it.Height));
    }
  }
  // An item already against the edge does not move, and such a key press adds no undo step.
  if (!SameTemplate(*t_, base_)) Stepped();
}

}  // namespace ui
