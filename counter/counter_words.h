#pragma once
// Counter messages said from more than one place, in the screen's language.

#include <string>

#include "app/operator_words.h"

namespace counter {

// A ticket over the shop's piece limit, at the grid and again at the save.
inline std::string TooManyPiecesText(int limit) {
  const std::string n = std::to_string(limit);
  return app::InScreenLanguage("Mas de " + n + " piezas. Demasiadas piezas: borre algunos articulos",
                               "More than " + n + " pieces. Too many pieces please delete some items");
}

}  // namespace counter
