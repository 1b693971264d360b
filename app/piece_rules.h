#pragma once
// How many pieces of work a ticket line counts for, wherever pieces are
// counted from lines: the promised pieces a save adds and the rebuild
// counts, the pressing view, and the department report. One rule, so that
// two screens never disagree on the same lines.

#include <string>

namespace app {

// Quantity x pieces per item x difficulty rate. A line without a rate (0,
// or none in an older history) is a line of ordinary work: it counts as
// rate 1, never as no pieces at all.
double LinePieces(double quantity, double piecesPerItem, double difficultyRate);

// The same rule as an SQL expression over the line columns numi, totpc1 and
// difrate of the table aliased `lines` ("il0").
std::string LinePiecesSql(const std::string& lines);

}  // namespace app
