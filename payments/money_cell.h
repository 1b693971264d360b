#pragma once
// An amount cell of the payment forms: what may be typed into it follows
// its picture ("*#[.][#][#]": digits and at most two decimals; a leading
// "-" where the picture allows one). A key the picture refuses is refused
// with a word (an amount never silently becomes another: "4a0" is not
// 40), and a pasted text that could never fit it is refused whole.

#include <string>
#include <utility>

#include "app/operator_words.h"
#include "app/typed_money.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/db_controls2.h"

namespace payments {

// The pictures of the amount cells.
inline constexpr const char* kPaidPicture = "*#[.][#][#]";             // no minus
// A paid amount that may be a return: one leading minus (a repeated minus
// would be no amount at all).
inline constexpr const char* kPaidOrReturnPicture = "[-]*#[.][#][#]";
inline constexpr const char* kDiscountPicture = "[-]*#[.][#][#]";     // a credit may be negative

class MoneyCell : public ui::MaskEdit {
 public:
  MoneyCell(ui::Component* parent, std::string name, std::string picture = kPaidPicture)
      : ui::MaskEdit(parent, std::move(name)), Picture(std::move(picture)) {}
  std::string Picture;

  // A pasted or set text: whole, by the money rule's shape (a minus where
  // the picture takes one); refused whole otherwise (on the screen each
  // key was already told by Accept).
  bool UserSetText(const std::string& text) override {
    if (!Picture.empty() && !app::MoneyTextShape(text, Picture.rfind("[-]", 0) == 0)) return false;
    return ui::MaskEdit::UserSetText(text);
  }
  // The amount typed, by the money rule `rule`; refused: said, the cell
  // focused, false.
  bool ReadAmount(app::MoneyRule rule, kdb::Currency& out) {
    const app::TypedMoney m = app::ReadTypedMoney(Text(), rule);
    if (m.Ok) {
      out = m.Value;
      return true;
    }
    ui::ShowMessage(m.Why);
    SetFocus();
    return false;
  }

 protected:
  bool Accept(std::string& text, char32_t& ch) const override {
    if (!ui::MaskEdit::Accept(text, ch)) return false;
    if (Picture.empty()) return true;
    std::string t = text;
    // The picture puts no literal in before a typed character of an
    // amount, so what was typed goes in as it is.
    if (ui::PictureType(Picture, t, ch) && t == text + std::string(1, char(ch))) return true;
    Refused(text, ch, ch == '-' && Picture.rfind("[-]", 0) != 0);
    return false;
  }

 private:
  static void Refused(const std::string& text, char32_t ch, bool minus) {
    std::string key;
    if (ch >= 32 && ch < 127) key = "\"" + std::string(1, char(ch)) + "\" ";
    ui::ShowMessage(app::InScreenLanguage(
        key + "no va en esta cantidad (" + (text.empty() ? std::string("vacia") : text) + "): " +
            (minus ? "aqui no se entrega dinero." : "solo numeros, un punto y dos decimales.") + " Corrija la cantidad.",
        key + "does not belong in this amount (" + (text.empty() ? std::string("empty") : text) + "): " +
            (minus ? "no money is handed out here." : "digits only, one point and two decimals.") + " Correct the amount."));
  }
};

}  // namespace payments
