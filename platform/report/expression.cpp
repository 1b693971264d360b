/*
 * Parses a formula once into a tree of nodes and works that tree out for a record on request. The
 * constructor runs FormulaParser, which builds the tree and notes the field names it meets;
 * Evaluate then walks the tree with FormulaEval, asking the caller's function for field values.
 * FieldValue helps such a caller turn a stored text into a number or a text. Errors in both phases
 * are thrown as ReportError quoting the formula.
 */
#include "platform/report/expression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/report/template.h"

namespace rpt {

// Op decides which members count: 'n' uses Number, 't' and 'f' use Text, '~' has Left alone, and
// the four binary operators have both children. FormulaEval dereferences the children by this rule
// without checking.
struct Expression::Node {
  char Op = 0;  // 'n' number, 't' text, 'f' field, '~' minus, or + - * /
  double Number = 0;
  std::string Text;  // a text, or a field's name
  std::unique_ptr<Node> Left, Right;
};

namespace {

using FNode = Expression::Node;

// Recursive descent with one method per level of precedence: Sum calls Product, Product calls
// Unary, Unary calls Primary, and a bracket leads back to Sum. The text and the field list are
// held by reference and must outlive the parser.
class FormulaParser {
 public:
  FormulaParser(const std::string& s, std::vector<std::string>& fields) : s_(s), fields_(fields) {}

  std::unique_ptr<FNode> Whole() {
    auto n = Sum();
    Blank();
    // Sum stops at the first character it cannot use, so leftovers such as the second bracket in
    // "(1))" are caught here.
    if (at_ < s_.size()) Fail("unexpected \"" + s_.substr(at_, 1) + "\"");
    return n;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw ReportError("formula \"" + s_ + "\": " + what + " at character " + std::to_string(at_ + 1));
  }
  void Blank() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  // Skips blanks even when the character does not match; at_ moves past the character itself just
  // on a match.
  bool Take(char c) {
    Blank();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::unique_ptr<FNode> Join(char op, std::unique_ptr<FNode> l, std::unique_ptr<FNode> r) {
    auto n = std::make_unique<FNode>();
    n->Op = op;
    n->Left = std::move(l);
    n->Right = std::move(r);
    return n;
  }
  std::unique_ptr<FNode> Sum() {
    auto n = Product();
    // The loop folds to the left: "8-3-2" becomes (8-3)-2 and gives 3, where recursion on the
    // right side would give 7.
    for (;;) {
      if (Take('+')) n = Join('+', std::move(n), Product());
      else if (Take('-')) n = Join('-', std::move(n), Product());
      else return n;
    }
  }
  std::unique_ptr<FNode> Product() {
    auto n = Unary();
    for (;;) {
      if (Take('*')) n = Join('*', std::move(n), Unary());
      else if (Take('/')) n = Join('/', std::move(n), Unary());
      else return n;
    }
  }
  std::unique_ptr<FNode> Unary() {
    // Calling itself allows repeated signs, and sitting below Product makes "2*-3" a product of 2
    // and a negated 3.
    if (Take('-')) return Join('~', Unary(), nullptr);
    if (Take('+')) return Unary();
    return Primary();
  }
  std::unique_ptr<FNode> Primary() {
    Blank();
    if (at_ >= s_.size()) Fail("a value is missing");
    auto n = std::make_unique<FNode>();
    const char c = s_[at_];
    if (c == '(') {
      ++at_;
      n = Sum();
      if (!Take(')')) Fail("\")\" is missing");
      return n;
    }
    if (c == '\'') {
      ++at_;
      n->Op = 't';
      for (;;) {
        if (at_ >= s_.size()) Fail("the text is not closed");
        if (s_[at_] == '\'') {
          // A doubled quote stands for one quote in the text; a single one closes it. Blanks
          // inside the quotes are kept.
          if (at_ + 1 < s_.size() && s_[at_ + 1] == '\'') {
            n->Text += '\'';
            at_ += 2;
            continue;
          }
          ++at_;
          return n;
        }
        n->Text += s_[at_++];
      }
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      const std::size_t from = at_;
      while (at_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.')) ++at_;
      const std::string digits = s_.substr(from, at_ - from);
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n->Number);
      // The scan takes digits and dots freely, so "1.2.3" arrives whole. from_chars stops after
      // "1.2", and the unread rest makes it an error.
      if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) Fail("\"" + digits + "\" is not a number");
      n->Op = 'n';
      return n;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t from = at_;
      while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_')) ++at_;
      n->Op = 'f';
      n->Text = s_.substr(from, at_ - from);
      if (std::find(fields_.begin(), fields_.end(), n->Text) == fields_.end()) fields_.push_back(n->Text);
      return n;
    }
    Fail("unexpected \"" + s_.substr(at_, 1) + "\"");
  }

  const std::string& s_;
  std::vector<std::string>& fields_;
  std::size_t at_ = 0;
};

std::string FormulaNumberText(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A field is asked for at each place it occurs in the tree, so the callback can run several times
// for one name.
ExprValue FormulaEval(const FNode& n, const std::function<ExprValue(const std::string&)>& field, const std::string& text) {
  switch (n.Op) {
    case 'n': return {false, n.Number, {}};
    case 't': return {true, 0, n.Text};
    case 'f': return field(n.Text);
    case '~': {
      const ExprValue v = FormulaEval(*n.Left, field, text);
      if (v.IsText) throw ReportError("formula \"" + text + "\": a text cannot be negative");
      return {false, -v.Number, {}};
    }
  }
  ExprValue l = FormulaEval(*n.Left, field, text), r = FormulaEval(*n.Right, field, text);
  // An empty field counts as nothing in a sum, but stays a text beside one.
  if (l.IsText && l.Text.empty() && !(n.Op == '+' && r.IsText)) l = {false, 0, {}};
  // The left side may already have turned into a number here. Empty + 5 gives 5, empty * 5 gives
  // 0, and empty + empty stays an empty text.
  if (r.IsText && r.Text.empty() && !(n.Op == '+' && l.IsText)) r = {false, 0, {}};
  if (n.Op == '+' && (l.IsText || r.IsText))
    return {true, 0, (l.IsText ? l.Text : FormulaNumberText(l.Number)) + (r.IsText ? r.Text : FormulaNumberText(r.Number))};
  if (l.IsText || r.IsText) throw ReportError("formula \"" + text + "\": arithmetic on a text");
  switch (n.Op) {
    case '+': return {false, l.Number + r.Number, {}};
    case '-': return {false, l.Number - r.Number, {}};
    case '*': return {false, l.Number * r.Number, {}};
    default:
      // An empty divisor has become 0 by now, so it ends here as well.
      if (r.Number == 0) throw ReportError("formula \"" + text + "\": a division by zero");
      return {false, l.Number / r.Number, {}};
  }
}

}  // namespace

Expression::Expression(const std::string& text) {
  FormulaParser p(text, fields_);
  root_ = p.Whole();
  text_ = text;
}

// These are defined here because unique_ptr needs the complete Node to delete it, and the header
// just declares that type.
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

ExprValue Expression::Evaluate(const std::function<ExprValue(const std::string&)>& field) const {
  return FormulaEval(*root_, field, text_);
}

ExprValue FieldValue(const std::string& text) {
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (!text.empty()) {
    // from_chars accepts no leading plus, so it is stepped over: "+5" gives 5. Input must be used
    // up to the end, so "12 kg" and "12 " stay texts.
    const auto r = std::from_chars(b + (text[0] == '+' ? 1 : 0), e, v);
    if (r.ec == std::errc() && r.ptr == e) return {false, v, {}};
  }
  return {true, 0, text};
}

}  // namespace rpt
