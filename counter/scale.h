#pragma once
// Sale by weight: the scale's wire format and the three ways a weight is
// priced. Free of Qt.
//
// The scale is asked with the five bytes "P" CR STX "W" CR and answers with
// whatever it sends; of each delivery only the characters strictly between
// "+" and ":" are kept (digits , - . /), the rest (blanks, signs, units,
// status letters, control characters) dropped.

#include <optional>
#include <string>
#include <string_view>

#include "platform/devices/serial_port.h"

namespace counter {

inline constexpr std::string_view kScaleWeighCommand{"P\r\x02W\r", 5};
// The port number that means "no scale: the weight is typed".
inline constexpr int kNoScalePort = 99;

// The characters of a delivery the weight is read from; empty when none.
std::string ScaleReplyText(std::string_view delivery);

// A weight text as a number: digits with at most one decimal point, an
// optional leading minus. Nothing for anything else ("1..2", "12,5", "").
std::optional<double> WeightOf(const std::string& text);

// The prices the weight dialog works with.
struct WeightPrices {
  double UnitPrice[3] = {0, 0, 0};  // per unit of weight, rates 0..2
  double baseprice = 0;             // the first rate's price: a floor
  double MiniWeight = 0;            // a lower weight is raised to it
  double MinimunAmount = 0;         // the minimum charge
};

// A scale reading: the weight raised to the minimum weight, priced at the
// rate, floored at the minimum charge.
double PriceReading(double weight, int rate, const WeightPrices& p);
// A typed weight: floored at the first rate's price, then the minimum charge.
double PriceTyped(double weight, int rate, const WeightPrices& p);
// A change of rate: floored at the first rate's price, then the minimum
// charge.
double PriceRateChange(double weight, int rate, const WeightPrices& p);

// The scale's line from the shop's scale settings (the Balance row): its
// speed as set (9600 when none is, 0), even or odd parity when the parity
// text says so (none otherwise), its stop bits as set (the caller gives 1
// for an empty field; the port refuses what a line cannot have); 8 data
// bits, DTR off and RTS on.
devices::LineSettings ScaleLine(int baud, const std::string& parity, int stopBits);

// Money in the shop's currency notation with 2 decimals ("$1,234.50").
std::string CurrencyText(double amount);
// A number in general notation (up to 10 significant digits: "12.5").
std::string GeneralNumber(double value);
// A number as a plain text with 2 decimals ("2.00").
std::string FixedNumber(double value);

}  // namespace counter
