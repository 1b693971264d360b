/*
 * Implements data-bound controls (masked and numeric edits, memo, radio group, image, navigator),
 * a memo dialog, and helpers that drive controls as a user would. The bound controls share one
 * cycle: a data change shows the field, a user change puts the dataset into edit and marks the
 * link modified, and leaving the control asks the link to write the value back. While the link is
 * modified, showing the field does nothing, so typed input survives notifications until it is
 * written or reset. Masked input runs on a small state machine rebuilt from the mask at each
 * query.
 */
#include "platform/ui/db_controls2.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "engine/dataset/kdb_text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/db_grid.h"

namespace ui {

namespace {

bool ControlsSameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts keep bytes above 127 from reaching std::tolower as negative values, for
           // which its behaviour is undefined.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The dataset has a record the control can show.
bool LinkHasRecord(const FieldDataLink& link) {
  kdb::TDataSet* ds = link.DataSet();
  // A record being inserted counts even when the dataset is otherwise empty. Callers use Field()
  // straight after a true answer, so the null test has to stay part of this condition.
  return link.Field() != nullptr && ds != nullptr && (ds->State() == kdb::dsInsert || !ds->IsEmpty());
}

// Puts CR LF between lines and none after the last, so {"a", "b"} gives "a\r\nb". No lines, or one
// empty line, give an empty string, which the memo writers take as null.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
  return out;
}

// --- picture masks ------------------------------------------------------------
//
// The mask is compiled to a small automaton: states joined by empty moves
// and by moves that take one character of a class or one literal. Text
// typed so far leaves a set of states; a character fits when a move from
// one of them takes it.

struct Move {
  enum Kind { Empty, Digit, Letter, Any, Literal } kind = Empty;
  int caseRule = 0;     // 1 upper, -1 lower
  char32_t literal = 0;
  int to = 0;
};

// The constructor parses the mask recursively, and each item links the state it starts from to a
// fresh end state. For "#[-#]", state 0 takes a digit to 1, and 1 either skips to the accepting
// state 2 or takes '-' to 3 and a digit to 4, which leads to 2. After "1" the set is {1, 2}, so
// the text is complete. After "1-" it is {3}, so the text fits but is incomplete.
class PictureAutomaton {
 public:
  explicit PictureAutomaton(const std::string& mask) : m_(Utf8Decode(mask)) {
    start_ = NewState();
    std::size_t i = 0;
    const int end = Sequence(i, start_, U"");
    accept_ = end;
  }

  std::vector<int> Start() const { return Closure({start_}); }
  bool Accepts(const std::vector<int>& states) const {
    return std::find(states.begin(), states.end(), accept_) != states.end();
  }
  // States after the character ch as it stands in the text (classes
  // without regard to their case rule, literals without regard to case).
  std::vector<int> Step(const std::vector<int>& states, char32_t ch) const {
    std::vector<int> next;
    for (int s : states)
      for (const Move& m : moves_[std::size_t(s)])
        if (m.kind != Move::Empty && Takes(m, ch)) next.push_back(m.to);
    return Closure(next);
  }
  // What typing ch from these states puts in the text (0: nothing fits).
  char32_t Output(const std::vector<int>& states, char32_t ch) const {
    // The first fitting move wins, with states tried in ascending order and moves in mask order.
    // That decides the case of the result where several classes would take the same character.
    for (int s : states)
      for (const Move& m : moves_[std::size_t(s)]) {
        if (m.kind == Move::Empty || !Takes(m, ch)) continue;
        if (m.kind == Move::Literal) return m.literal;
        if (m.caseRule != 0) return m.caseRule > 0 ? kdb::UpperCaseChar(ch) : kdb::LowerCaseChar(ch);
        return ch;
      }
    return 0;
  }
  // The one literal every move from these states asks for (0 when there is
  // a choice, a class, or nothing more).
  char32_t ForcedLiteral(const std::vector<int>& states) const {
    char32_t lit = 0;
    for (int s : states)
      for (const Move& m : moves_[std::size_t(s)]) {
        // Empty moves are already followed by Closure, so only moves that take a character count.
        // Branches that agree still force their literal: "{AB,AC}" forces 'A' at its start, then
        // nothing, since B and C differ.
        if (m.kind == Move::Empty) continue;
        if (m.kind != Move::Literal || (lit != 0 && lit != m.literal)) return 0;
        lit = m.literal;
      }
    return lit;
  }

 private:
  static char32_t Lower(char32_t c) { return c < 128 ? char32_t(std::tolower(int(c))) : c; }
  static bool IsLetter(char32_t c) { return c >= 128 || (c < 128 && std::isalpha(int(c))); }
  static bool Takes(const Move& m, char32_t ch) {
    switch (m.kind) {
      case Move::Digit: return ch >= '0' && ch <= '9';
      case Move::Letter: return IsLetter(ch);
      // Control characters below 32 fit no class, not even the one that takes anything.
      case Move::Any: return ch >= 32;
      case Move::Literal: return Lower(m.literal) == Lower(ch);
      default: return false;
    }
  }
  int NewState() {
    moves_.emplace_back();
    return int(moves_.size()) - 1;
  }
  void Add(int from, Move m) { moves_[std::size_t(from)].push_back(m); }
  void Empty(int from, int to) { Add(from, Move{Move::Empty, 0, 0, to}); }

  std::vector<int> Closure(std::vector<int> states) const {
    // Each state is expanded once. Without this mark the cycle of empty moves that a repeat can
    // build would never end.
    std::vector<char> seen(moves_.size(), 0);
    std::vector<int> out;
    while (!states.empty()) {
      const int s = states.back();
      states.pop_back();
      if (seen[std::size_t(s)]) continue;
      seen[std::size_t(s)] = 1;
      out.push_back(s);
      for (const Move& m : moves_[std::size_t(s)])
        if (m.kind == Move::Empty) states.push_back(m.to);
    }
    // A fixed order makes the choice in Output independent of the order in which the states were
    // reached.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Items up to one of the stop characters (or the end); answers the state
  // the sequence ends in.
  int Sequence(std::size_t& i, int from, const std::u32string& stops) {
    // Stop characters matter only at this nesting level, because Item consumes a nested group
    // whole. At the top level there are none, so a stray ']' or '}' is an ordinary literal.
    int at = from;
    while (i < m_.size() && stops.find(m_[i]) == std::u32string::npos) at = Item(i, at);
    return at;
  }

  int Item(std::size_t& i, int from) {
    const char32_t c = m_[i++];
    const int to = NewState();
    switch (c) {
      case '[': {
        const int end = Sequence(i, from, U"]");
        if (i < m_.size()) ++i;  // ']'
        Empty(end, to);
        Empty(from, to);
        return to;
      }
      case '{': {
        // Every alternative starts at the same state and ends in the same one. A missing '}' is
        // tolerated: the end of the mask closes the group.
        while (true) {
          const int end = Sequence(i, from, U",}");
          Empty(end, to);
          if (i >= m_.size()) break;
          if (m_[i++] == '}') break;
        }
        return to;
      }
      case '*': {
        std::size_t digits = i;
        while (digits < m_.size() && m_[digits] >= '0' && m_[digits] <= '9') ++digits;
        // A counted repeat is unrolled by parsing the same item n times from itemStart, each copy
        // starting where the last one ended, so "*3#" builds the same chain as "###". A count with
        // no item after it matches nothing and just passes through.
        if (digits > i) {
          const int n = std::atoi(std::string(m_.begin() + std::ptrdiff_t(i), m_.begin() + std::ptrdiff_t(digits)).c_str());
          i = digits;
          if (i >= m_.size()) {
            Empty(from, to);
            return to;
          }
          const std::size_t itemStart = i;
          int at = from;
          for (int k = 0; k < n; ++k) {
            i = itemStart;
            at = Item(i, at);
          }
          if (n == 0) Item(i, NewState());  // skipped: parsed for its length only
          Empty(at, to);
          return to;
        }
        if (i >= m_.size()) {
          Empty(from, to);
          return to;
        }
        // The repeat returns to a state of its own and not to `from`, which other alternatives may
        // share. In "{*#,A}", looping back to `from` would let "1A" through. The empty moves in
        // and out also allow zero repetitions.
        const int loop = NewState();
        Empty(from, loop);
        const int end = Item(i, loop);
        Empty(end, loop);
        Empty(loop, to);
        return to;
      }
      case ';':
        // The character after ';' is taken literally, so ";#" asks for a '#' and not a digit. A
        // ';' that ends the mask stands for itself.
        Add(from, Move{Move::Literal, 0, i < m_.size() ? m_[i++] : U';', to});
        return to;
      case '#': Add(from, Move{Move::Digit, 0, 0, to}); return to;
      case '?': Add(from, Move{Move::Letter, 0, 0, to}); return to;
      case '&': Add(from, Move{Move::Letter, 1, 0, to}); return to;
      case '~': Add(from, Move{Move::Letter, -1, 0, to}); return to;
      case '@': Add(from, Move{Move::Any, 0, 0, to}); return to;
      case '!': Add(from, Move{Move::Any, 1, 0, to}); return to;
      default: Add(from, Move{Move::Literal, 0, c, to}); return to;
    }
  }

  std::u32string m_;
  std::vector<std::vector<Move>> moves_;  // by state
  int start_ = 0, accept_ = 0;
};

// Answers an empty set as soon as one character fits nowhere, and no later character can revive
// it.
std::vector<int> StatesAfter(const PictureAutomaton& a, const std::string& text) {
  std::vector<int> s = a.Start();
  for (char32_t ch : Utf8Decode(text)) {
    if (s.empty()) break;
    s = a.Step(s, ch);
  }
  return s;
}

}  // namespace

// True for text that can still grow into a full match: with "##/##", "12/" is allowed here but not
// complete for PictureComplete. Empty text is allowed too.
bool PictureAllows(const std::string& mask, const std::string& text) {
  PictureAutomaton a(mask);
  return !StatesAfter(a, text).empty();
}

bool PictureComplete(const std::string& mask, const std::string& text) {
  PictureAutomaton a(mask);
  return a.Accepts(StatesAfter(a, text));
}

// Appends ch to text, with any forced literals before it, and leaves text untouched when it
// answers false. With "##/##", typing '3' after "12" fits nothing at first, so '/' is put in and
// the result is "12/3".
bool PictureType(const std::string& mask, std::string& text, char32_t ch) {
  PictureAutomaton a(mask);
  std::vector<int> states = StatesAfter(a, text);
  std::string out = text;
  // Literals the mask forces are put in for the user, up to the place that
  // takes the character; a bounded walk, since a mask may loop.
  for (int guard = 0; guard < 256 && !states.empty(); ++guard) {
    // The typed character is tried before any literal is forced, so typing '/' after "12" gives
    // one '/', not two.
    if (const char32_t put = a.Output(states, ch)) {
      Utf8Append(out, put);
      text = out;
      return true;
    }
    const char32_t lit = a.ForcedLiteral(states);
    if (lit == 0) return false;
    Utf8Append(out, lit);
    states = a.Step(states, lit);
  }
  return false;
}

// --- masked and numeric edits ---------------------------------------------------

DBMaskEdit::DBMaskEdit(Component* parent, std::string name)
    : DBEdit(parent, std::move(name)), Picture(this, Prop::EditMask) {}

// PictureType can add literals as well as the character, so its result is split again: text
// receives everything before the last character and ch the last one, perhaps with its case
// changed.
bool DBMaskEdit::Accept(std::string& text, char32_t& ch) const {
  if (!DBEdit::Accept(text, ch)) return false;
  if (Picture().empty()) return true;
  std::string t = text;
  if (!PictureType(Picture(), t, ch)) return false;
  // The last character is the one typed (with its case); what comes before
  // it is the text with the forced literals.
  std::u32string all = Utf8Decode(t);
  ch = all.back();
  all.pop_back();
  std::string before;
  for (char32_t c : all) Utf8Append(before, c);
  // The typed character still needs a place after the literals. With "##/##" and a MaxLength of 3,
  // '3' after "12" is refused, because "12/" already fills the limit.
  if (MaxLength() > 0 && Utf8Length(before) >= std::size_t(MaxLength())) return false;
  text = before;
  return true;
}

DBNumericEdit::DBNumericEdit(Component* parent, std::string name) : DBEdit(parent, std::move(name)) {}

// Takes digits, one decimal point and a leading minus. A negative Decimals sets no limit on the
// digits after the point, and 0 refuses the point itself.
bool DBNumericEdit::Accept(std::string& text, char32_t& ch) const {
  if (!DBEdit::Accept(text, ch)) return false;
  const std::size_t point = text.find('.');
  if (ch >= '0' && ch <= '9') {
    // Counts the digits already after the point: with Decimals 2, "1.25" has 4 - 1 - 1 = 2, so
    // another digit is refused.
    return point == std::string::npos || Decimals < 0 || int(text.size() - point - 1) < Decimals;
  }
  if (ch == '.' || ch == ',') {
    if (Decimals == 0 || point != std::string::npos) return false;
    // A typed comma becomes a point, so the search for '.' above finds it on the next key.
    ch = '.';
    return true;
  }
  return ch == '-' && AllowNegative && text.empty();
}

// --- memo ------------------------------------------------------------------------

DBMemo::DBMemo(Component* parent, std::string name) : Memo(parent, std::move(name)), DataAware(this) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBMemo::~DBMemo() { Unbind(); }

void DBMemo::ShowField() {
  if (link_.Modified()) return;  // what the user typed stays until written or reset
  // Setting Lines runs Changed, which would otherwise take the field's own text for typing while
  // the dataset is being edited, and would then block later refreshes.
  loading_ = true;
  Lines.SetText(LinkHasRecord(link_) ? Field()->AsString() : std::string());
  loading_ = false;
}

void DBMemo::Changed(Prop id) {
  if (id == Prop::Lines && !loading_ && link_.Editing()) link_.SetModified();
  Memo::Changed(id);
}

void DBMemo::DefaultChar(char32_t ch) {
  // Among the control characters only Backspace (8) and Enter (13) edit the text. The others
  // return before the dataset is put into edit.
  if (ch < 32 && ch != 8 && ch != 13) return;
  if (ReadOnly() || !link_.Edit()) return;  // closed, empty or read-only: the key is refused
  Memo::DefaultChar(ch);
}

bool DBMemo::UserSetText(const std::string& text) {
  // Edit has to succeed before the text is set, since Changed marks the link modified only while
  // it is editing.
  if (!Showing() || !EnabledChain() || ReadOnly() || !link_.Edit()) return false;
  SetText(text);
  return true;
}

void DBMemo::FocusLeaving() { link_.UpdateRecord(); }

// Empty text is stored as null, not as an empty string. Field() is used unchecked, so this may run
// only while the link has a field.
void DBMemo::WriteField() {
  const std::string text = JoinLines(Lines());
  if (text.empty()) Field()->Clear();
  else Field()->SetAsString(text);
}

// --- memo dialog -------------------------------------------------------------------

MemoDialogForm::MemoDialogForm() : Form("TMemoDialogForm", "MemoDialogForm") {
  OKBtn.ModalResult = mrOk;
  CancelBtn.ModalResult = mrCancel;
  CancelBtn.Cancel = true;
  Memo1.WordWrap = true;
}

MemoDialog::MemoDialog(Component* parent, std::string name)
    : Component(parent, std::move(name)), Lines(this, Prop::Lines) {}

// Edits either a dataset field or, when neither DataSource nor DataField is set, the component's
// own Lines. Setting just one of the two counts as bound and answers false. True means the user
// pressed OK. A bound field is then changed but not posted, which is left to the caller.
bool MemoDialog::Execute() {
  kdb::TDataSet* ds = DataSource != nullptr ? DataSource->DataSet() : nullptr;
  kdb::TField* field = nullptr;
  if (DataSource != nullptr || !DataField.empty()) {
    // Bound: nothing to edit without an open dataset holding a record.
    if (ds == nullptr || !ds->Active() || DataField.empty()) return false;
    field = ds->FindField(DataField);
    if (field == nullptr || (ds->IsEmpty() && ds->State() != kdb::dsInsert)) return false;
  }
  auto f = CreateForm<MemoDialogForm>();
  f->Caption = Caption;
  f->SetBounds(0, 0, Width, Height);
  // Sizes are clamped at 0 for small dialogs. With Width 400 and Height 250 the buttons start at y
  // 217, OK spans x 232 to 307 and Cancel 315 to 390, and the memo is 392 by 209.
  const int buttonsTop = std::max(Height - 33, 0);
  f->Memo1.SetBounds(4, 4, std::max(Width - 8, 0), std::max(buttonsTop - 8, 0));
  f->OKBtn.SetBounds(std::max(Width - 168, 0), buttonsTop, 75, 25);
  f->CancelBtn.SetBounds(std::max(Width - 85, 0), buttonsTop, 75, 25);
  if (field != nullptr) f->Memo1.Lines.SetText(field->AsString());
  else f->Memo1.Lines = Lines();
  f->SetActiveControl(&f->Memo1);
  if (f->ShowModal() != mrOk) return false;
  if (field == nullptr) {
    Lines = f->Memo1.Lines();
    return true;
  }
  // The dataset goes into edit only after OK, so cancelling leaves its state as it was.
  if (ds->State() != kdb::dsEdit && ds->State() != kdb::dsInsert) ds->Edit();
  const std::string text = JoinLines(f->Memo1.Lines());
  if (text.empty()) field->Clear();
  else field->SetAsString(text);
  return true;
}

// --- radio group ------------------------------------------------------------------

DBRadioGroup::DBRadioGroup(Component* parent, std::string name, std::string caption)
    : RadioGroup(parent, std::move(name), std::move(caption)), DataAware(this), Values(this, Prop::Items) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBRadioGroup::~DBRadioGroup() { Unbind(); }

// Items beyond the end of Values store their own caption: with items Small and Large and the
// single value S, index 1 stores "Large". An index outside Items gives an empty string, which
// WriteField turns into null.
std::string DBRadioGroup::StoredValue(int i) const {
  if (i < 0 || i >= Items.Count()) return {};
  return i < Values.Count() ? Values[i] : Items[i];
}

void DBRadioGroup::ShowField() {
  if (link_.Modified()) return;
  int found = -1;
  if (LinkHasRecord(link_) && !Field()->IsNull()) {
    const std::string v = Field()->AsString();
    // The first item whose stored value matches wins, without regard to case. A null or unmatched
    // value leaves no item picked.
    for (int i = 0; i < Items.Count() && found < 0; ++i)
      if (ControlsSameText(StoredValue(i), v)) found = i;
  }
  loading_ = true;
  ItemIndex = found;
  loading_ = false;
}

void DBRadioGroup::Changed(Prop id) {
  // Values reports its changes as Prop::Items too, so a change to either list arrives here.
  if (id == Prop::Items && !loading_) {
    RadioGroup::Changed(id);
    ShowField();  // new items or values: the field's item may be another one
    return;
  }
  if (id != Prop::ItemIndex) {
    RadioGroup::Changed(id);
    return;
  }
  // An index outside the items becomes "no pick", set silently so that this method is not entered
  // again.
  if (ItemIndex() < -1 || ItemIndex() >= Items.Count()) ItemIndex.SetSilently(-1);
  if (loading_) {
    Control::Changed(id);  // showing the field is no click
    return;
  }
  const int picked = ItemIndex();
  if (!link_.Edit()) {
    ShowField();  // refused: back to the field's item
    return;
  }
  // Going into edit shows the record again; the pick stands.
  if (ItemIndex() != picked) ItemIndex.SetSilently(picked);
  // Set only after Edit has succeeded. Were it set earlier, the ShowField call that undoes a
  // refused pick would return at once and leave the wrong item showing.
  link_.SetModified();
  RadioGroup::Changed(id);
}

void DBRadioGroup::FocusLeaving() { link_.UpdateRecord(); }

void DBRadioGroup::WriteField() {
  const std::string v = StoredValue(ItemIndex());
  if (v.empty()) Field()->Clear();
  else Field()->SetAsString(v);
}

// --- image --------------------------------------------------------------------------

namespace {
std::uint32_t BigEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
// The bytes are joined as unsigned and converted at the end, because the top byte may reach the
// sign bit.
std::int32_t LittleEndian32(const unsigned char* p) {
  return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24);
}
}  // namespace

// Recognises PNG, BMP and JPEG by their leading bytes and reads only the size, without decoding
// the image. Anything else, or a size that is not positive, gives an empty Format, which callers
// take as "no picture".
PictureInfo ReadPictureInfo(const std::string& bytes) {
  PictureInfo info;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 24 && std::equal(kPng, kPng + 8, p) && bytes.compare(12, 4, "IHDR") == 0) {
    info.Format = "PNG";
    info.Width = int(BigEndian32(p + 16));
    info.Height = int(BigEndian32(p + 20));
  } else if (n >= 26 && p[0] == 'B' && p[1] == 'M') {
    // A BMP height may be negative, which marks rows stored from the top down, so its absolute
    // value is reported.
    const std::int32_t w = LittleEndian32(p + 18), h = LittleEndian32(p + 22);
    if (w > 0 && h != 0) {
      info.Format = "BMP";
      info.Width = int(w);
      info.Height = int(h < 0 ? -h : h);
    }
  } else if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    // Markers up to the frame header, which holds the size.
    std::size_t i = 2;
    // The furthest byte read below is p[i + 8], hence the margin. Data cut off before the frame
    // header ends the loop with nothing recognised.
    while (i + 9 < n) {
      if (p[i] != 0xFF) break;
      const unsigned char marker = p[i + 1];
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      // The length counts its own two bytes but not the two of the marker, so the next segment
      // starts at i + 2 + len and a length under 2 is malformed.
      const std::size_t len = std::size_t(p[i + 2]) << 8 | p[i + 3];
      // The three excluded codes lie in the same range but are not frame headers. In a frame
      // header the height comes before the width, each high byte first: 0x01 0x40 is 320.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        info.Format = "JPEG";
        info.Height = int(p[i + 5]) << 8 | p[i + 6];
        info.Width = int(p[i + 7]) << 8 | p[i + 8];
        break;
      }
      if (len < 2) break;
      i += 2 + len;
    }
  }
  if (info.Width <= 0 || info.Height <= 0) info = PictureInfo{};
  return info;
}

DBImage::DBImage(Component* parent, std::string name)
    : Control(parent, std::move(name)), DataAware(this), Stretch(this, Prop::Picture, false),
      Center(this, Prop::Picture, true), Proportional(this, Prop::Picture, false),
      ReadOnly(this, Prop::ReadOnly, false) {
  Color.SetSilently(clWindow);
  Width.SetSilently(105);
  Height.SetSilently(105);
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { WriteField(); };
}

DBImage::~DBImage() { Unbind(); }

// Bytes of no known format are held as an empty picture. Setting the same bytes again notifies
// nobody.
void DBImage::SetPicture(std::string bytes) {
  info_ = ReadPictureInfo(bytes);
  if (info_.Format.empty()) bytes.clear();
  if (bytes == data_) return;
  data_ = std::move(bytes);
  PropertyChanged(Prop::Picture);
}

void DBImage::ShowField() {
  if (link_.Modified()) return;
  SetPicture(LinkHasRecord(link_) && !Field()->IsNull() ? Field()->AsString() : std::string());
}

// The common path for loading and clearing, where empty bytes clear. The focus moves here first,
// so that the later FocusLeaving writes the picture. Edit comes before SetPicture because going
// into edit shows the record again, which would replace the new bytes.
bool DBImage::Take(std::string bytes) {
  if (!Showing() || !EnabledChain() || ReadOnly()) return false;
  if (CanFocus() && !Focused()) OwnerForm()->MoveFocus(this, false);
  if (!link_.Edit()) return false;
  SetPicture(std::move(bytes));
  link_.SetModified();
  return true;
}

bool DBImage::UserLoadPicture(const std::string& bytes) {
  // Unrecognised bytes are refused here, because SetPicture would empty them and the field would
  // end up cleared.
  if (ReadPictureInfo(bytes).Format.empty()) return false;
  return Take(bytes);
}

bool DBImage::UserClearPicture() { return Take(std::string()); }

void DBImage::DefaultKeyDown(KeyCode& key, ShiftState shift) {
  // The key is consumed only when the picture was really cleared. Otherwise it stays available to
  // further handling.
  if (key == vk::Delete && shift == ssNone && !data_.empty() && UserClearPicture()) key = 0;
}

void DBImage::FocusLeaving() { link_.UpdateRecord(); }

void DBImage::WriteField() {
  if (data_.empty()) Field()->Clear();
  else Field()->SetAsString(data_);
}

// --- navigator -------------------------------------------------------------------------

DBNavigator::DBNavigator(Component* parent, std::string name)
    : Control(parent, std::move(name)), VisibleButtons(this, Prop::Style, kDefaultNavButtons) {
  Width.SetSilently(240);
  Height.SetSilently(25);
  TabStop.SetSilently(false);
  link_.OnActiveChanged = [this] { StateChanged(); };
  link_.OnDataSetChanged = [this] { StateChanged(); };
  link_.OnDataSetScrolled = [this](int) { StateChanged(); };
  link_.OnEditingChanged = [this] { StateChanged(); };
  link_.OnRecordChanged = [this](kdb::TField*) { StateChanged(); };
}

// The handlers are dropped before the source is detached, so that no notification from the
// detaching can reach a navigator already being destroyed.
DBNavigator::~DBNavigator() {
  link_.OnActiveChanged = nullptr;
  link_.OnDataSetChanged = nullptr;
  link_.OnDataSetScrolled = nullptr;
  link_.OnEditingChanged = nullptr;
  link_.OnRecordChanged = nullptr;
  link_.SetDataSource(nullptr);
}

void DBNavigator::SetDataSource(kdb::TDataSource* source) {
  link_.SetDataSource(source);
  StateChanged();
}

void DBNavigator::StateChanged() {
  // A bookmark is kept only while the link is active, so closing the dataset also disables the
  // restore button.
  if (!link_.Active()) bookmark_.clear();
  PropertyChanged(Prop::Range);  // the buttons' enabled states are read afresh
}

// A record being inserted counts as a record, so Delete and the bookmark buttons do not treat that
// dataset as empty. Refresh is off while editing, and Post and Cancel are on only then.
bool DBNavigator::ButtonEnabled(NavigateBtn b) const {
  kdb::TDataSet* ds = link_.DataSet();
  if (!link_.Active() || ds == nullptr || !Enabled()) return false;
  const bool editing = ds->State() == kdb::dsEdit || ds->State() == kdb::dsInsert;
  const bool canModify = ds->CanModify() && !link_.ReadOnly();
  const bool empty = ds->IsEmpty() && ds->State() != kdb::dsInsert;
  switch (b) {
    case nbFirst: case nbPriorPage: case nbPrior: return !ds->Bof();
    case nbNext: case nbNextPage: case nbLast: return !ds->Eof();
    case nbInsert: return canModify;
    case nbDelete: return canModify && !empty;
    case nbEdit: return canModify && !editing && !empty;
    case nbPost: case nbCancel: return canModify && editing;
    case nbRefresh: return !editing;
    case nbSaveBookmark: return !empty;
    case nbRestoreBookmark: return !empty && !bookmark_.empty();
    default: return false;
  }
}

// Runs the action without asking ButtonEnabled, which is UserPress's part. BeforeAction is skipped
// when there is no active dataset, but OnClick still fires, also after a declined delete. An
// action that throws leaves before OnClick.
void DBNavigator::BtnClick(NavigateBtn b) {
  kdb::TDataSet* ds = link_.DataSet();
  if (link_.Active() && ds != nullptr) {
    if (BeforeAction) BeforeAction(this, b);
    switch (b) {
      case nbFirst: ds->First(); break;
      // A page is at least one record, so a PageSize of 0 or less still moves by one.
      case nbPriorPage: ds->MoveBy(-std::max(PageSize, 1)); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbNextPage: ds->MoveBy(std::max(PageSize, 1)); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbDelete:
        if (!ConfirmDelete || MessageDlg(GridDeleteQuestion(), MsgType::Confirmation, mbOKCancel) == mrOk)
          ds->Delete();
        break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
      case nbSaveBookmark:
        bookmark_ = ds->GetBookmark();
        // Saving a bookmark does not alter the dataset, so the restore button has to be refreshed
        // from here.
        StateChanged();
        break;
      case nbRestoreBookmark:
        // The bookmarked record may have gone since it was saved. In that case the press moves
        // nowhere.
        if (!bookmark_.empty() && ds->BookmarkValid(bookmark_)) ds->GotoBookmark(bookmark_);
        break;
      default: break;
    }
  }
  if (OnClick) OnClick(this, b);
}

void DBNavigator::UserPress(NavigateBtn b) {
  if (!Showing() || !EnabledChain() || !ButtonVisible(b)) return;
  // Only a navigator in the tab order takes the focus from the control
  // being typed in (the post writes that control's text all the same).
  if (TabStop() && !FocusForClick()) return;
  // Tested after the focus has moved, since the control being left may write its field and so
  // change the dataset's state.
  if (!ButtonEnabled(b)) return;
  BtnClick(b);
}

// --- the user's hands ---------------------------------------------------------------------

void UserReplaceText(Control& control, const std::string& text) {
  Form* form = control.OwnerForm();
  if (form == nullptr) throw UiError(control.Name() + " is on no form");
  if (!control.Focused()) control.SetFocus();
  // Edits have their text selected so that typing replaces it, a bound memo takes the text in one
  // piece, and a combo box is emptied by key presses first. Any other control raises.
  if (auto* edit = dynamic_cast<CustomEdit*>(&control)) {
    edit->SelectAll();
  } else if (auto* memo = dynamic_cast<DBMemo*>(&control)) {
    memo->UserSetText(text);
    return;
  } else if (auto* combo = dynamic_cast<ComboBox*>(&control)) {
    // One Backspace for each character, not each byte. The count is taken once, before the text
    // starts to shrink.
    for (std::size_t n = Utf8Length(combo->Text()); n > 0; --n) form->PressKey(vk::Back);
  } else {
    throw UiError(control.Name() + " takes no text");
  }
  form->Type(text);
}

// Picks an item by its shown text as a user would. False means there is no such item or the
// control refused the choice. A control without items raises.
bool UserChooseText(Control& control, const std::string& shown) {
  if (auto* lookup = dynamic_cast<DBLookupCombo*>(&control)) return lookup->UserChoose(shown);
  // With mapList only the part before the tab is compared, so "Yes\tY" is found as "Yes". An item
  // without a tab is compared whole. The match is exact, including case, and the first one wins.
  auto find = [&](const std::vector<std::string>& items, bool mapList) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if ((mapList ? items[i].substr(0, items[i].find('\t')) : items[i]) == shown) return int(i);
    return -1;
  };
  if (auto* combo = dynamic_cast<ComboBox*>(&control)) {
    auto* bound = dynamic_cast<DBComboBox*>(combo);
    const int i = find(combo->Items(), bound != nullptr && bound->MapList);
    if (i < 0) return false;
    combo->UserSelect(i);
    // A control that refuses the pick goes back to its field's item, so the index is read again
    // instead of assuming success.
    return combo->ItemIndex() == i;
  }
  if (auto* group = dynamic_cast<RadioGroup*>(&control)) {
    const int i = find(group->Items(), false);
    if (i < 0) return false;
    group->UserSelect(i);
    return group->ItemIndex() == i;
  }
  throw UiError(control.Name() + " has no items to choose from");
}

}  // namespace ui
