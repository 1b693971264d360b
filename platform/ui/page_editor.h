// The page editor: a report template's page drawn to scale, its bands
// stacked as they print and their items at their places, edited with the
// mouse and the keyboard.
//
// The editor works on a template the form owns (SetTemplate). Coordinates
// of the mouse are page pixels: millimetres from the paper's top left
// times Scale (what the Qt view's scene uses). A press on an item selects
// it (Ctrl adds or takes it away) and a drag moves every item selected;
// a press released where it began (or nearly) chooses and moves nothing;
// a drag from the small square at a selected item's bottom right corner
// sizes it; an item dropped on another band moves there with the others
// chosen, keeping their places to one another; a drag of a band's bottom
// edge sizes the band; a drag on the
// empty band draws a rubber band that selects the items it touches. Every
// place and size lands on the grid (Grid millimetres).
//
// Keys, with the editor focused: arrows move the selected items one grid
// step (Shift: size them), Delete removes them, Ctrl+Z undoes, Ctrl+Y or
// Ctrl+Shift+Z redoes.
//
// Undo: every change, the editor's own and those the form makes to the
// template (followed by Commit()), is a step; the editor keeps the template
// as it was before each.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/template.h"
#include "platform/ui/component.h"

namespace ui {

struct PageRect {
  double X = 0, Y = 0, W = 0, H = 0;  // page pixels
  bool Contains(double x, double y) const { return x >= X && x <= X + W && y >= Y && y <= Y + H; }
  bool Touches(const PageRect& r) const { return X <= r.X + r.W && r.X <= X + W && Y <= r.Y + r.H && r.Y <= Y + H; }
};

struct PageItemRef {
  int Band = -1, Item = -1;
  bool operator==(const PageItemRef&) const = default;
};

class PageEditor : public Control {
 public:
  PageEditor(Component* parent, std::string name);
  ~PageEditor() override;

  // The template edited in place (null: none). Starts a fresh undo history.
  void SetTemplate(rpt::Template* t);
  rpt::Template* Template() const { return t_; }

  double Scale = 3.0;  // page pixels per millimetre
  double Grid = 2.5;   // millimetres

  // ---- the page as drawn ----
  PageRect PageBounds() const;  // the paper (longer when the bands do not fit)
  PageRect BandRect(int band) const;
  PageRect ItemRect(int band, int item) const;
  // The small square that sizes a selected item.
  PageRect HandleRect(int band, int item) const;
  // The rubber band being drawn, if any.
  bool Rubber(PageRect& r) const;
  // The columns a band flows into as it prints (detail and group bands of
  // a template with more than one column), one rectangle each; none for a
  // band printed across the page. Its items are placed from a column's
  // left, so they are kept inside the first.
  std::vector<PageRect> ColumnRects(int band) const;
  // The band's name as the page shows it, in the screen's language.
  std::string BandLabel(int band) const;
  // The band under a point of the page (-1: none).
  int BandAt(double x, double y) const;

  // ---- selection ----
  const std::vector<PageItemRef>& Selection() const { return selection_; }
  bool IsSelected(int band, int item) const;
  int SelectedBand() const { return band_; }
  // Chooses one item (add: beside those chosen), or only a band (item -1).
  void Select(int band, int item, bool add = false);
  void ClearSelection();

  // ---- the user's hands (page pixels) ----
  void UserMouseDown(double x, double y, ShiftState shift = ssNone);
  void UserMouseMove(double x, double y);
  void UserMouseUp(double x, double y);
  // Press, move to the end in a few steps, release.
  void UserDrag(double x0, double y0, double x1, double y1, ShiftState shift = ssNone);

  // ---- undo ----
  // After the form changed the template: the change becomes an undo step
  // (none when nothing changed), and the page is drawn again.
  void Commit();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  void Undo();
  void Redo();

  // The template changed through the editor (a drag, a key, undo, redo).
  NotifyEvent OnChange;
  // The selection changed.
  NotifyEvent OnSelect;

  bool Focusable() const override { return true; }
  void DefaultKeyDown(KeyCode& key, ShiftState shift) override;
  // The view draws the page again.
  void Repaint();
  std::weak_ptr<const int> Lifetime() const { return lifetime_; }

 private:
  enum class Drag { None, Move, SizeItem, SizeBand, Rubber };
  double BandTopMm(int band) const;
  double BandWidthMm(int band) const;
  double Snap(double mm) const;
  rpt::Item& ItemAt(const PageItemRef& r) const;
  bool Valid(const PageItemRef& r) const;
  void Apply(double x, double y);
  void MoveToBand(int to, double dx, double dy);
  void Stepped();       // through the editor: a step, OnChange
  void SelectionChanged();
  void Restore(const rpt::Template& t);

  rpt::Template* t_ = nullptr;
  rpt::Template base_;  // the template after the last step
  std::vector<rpt::Template> undo_, redo_;
  std::vector<PageItemRef> selection_;
  int band_ = -1;
  Drag drag_ = Drag::None;
  bool dragging_ = false;  // the press has travelled far enough to be a drag
  double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  PageItemRef pressed_;
  rpt::Template start_;  // the template when the drag began
  std::vector<PageItemRef> rubberBase_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ui
