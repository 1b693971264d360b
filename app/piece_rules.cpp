/*
 * Weighs a ticket line's pieces in C++ and as matching SQL text, so a change to the missing-rate
 * rule must touch both.
 */
#include "app/piece_rules.h"

namespace app {

double LinePieces(double quantity, double piecesPerItem, double difficultyRate) {
  return quantity * piecesPerItem * (difficultyRate == 0 ? 1 : difficultyRate);
}

std::string LinePiecesSql(const std::string& lines) {
  const std::string rate = lines + ".difrate";
  return "(" + lines + ".numi*" + lines + ".totpc1*if(" + rate + " is null or " + rate + "=0 then 1 else " + rate +
         "))";
}

}  // namespace app
