// The formula of a calculated item, worked out for each record it prints
// on: numbers, 'texts' (a quote inside doubled), the current record's
// fields by name, + - * /, unary minus and brackets. A + with a text on
// either side joins the two as texts. Number fields give numbers, the
// others texts; an empty value counts as nothing in arithmetic.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rpt {

struct ExprValue {
  bool IsText = false;
  double Number = 0;
  std::string Text;
};

class Expression {
 public:
  // Throws ReportError naming the place in `text` where it stops making sense.
  explicit Expression(const std::string& text);
  ~Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;

  // The fields the formula reads, in the order written (each once).
  const std::vector<std::string>& Fields() const { return fields_; }
  // `field` answers the current record's value of a field. Throws
  // ReportError on a division by zero or arithmetic on a text.
  ExprValue Evaluate(const std::function<ExprValue(const std::string&)>& field) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
  std::vector<std::string> fields_;
  std::string text_;
};

// A text as a formula reads a value: a number when all of it is one.
ExprValue FieldValue(const std::string& text);

}  // namespace rpt
