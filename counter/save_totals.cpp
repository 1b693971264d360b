/*
 * Works out a ticket's money and piece counts from lines already read, and keeps a line's stored
 * total and a day's promised pieces in step with them. The category preview and the category taxes
 * at save share one pass over the lines. Promised pieces are counted once in memory and once in
 * SQL, so a change to the menu or department rules has to be made in both.
 */
#include "counter/save_totals.h"

#include <cmath>
#include <stdexcept>
#include <tuple>

#include "app/piece_rules.h"
#include "app/shared.h"

namespace counter {

namespace {

bool Between(int v, int lo, int hi) { return v >= lo && v <= hi; }

// A rate times an amount, rounded to cents half away from zero.
Currency RateOf(double rate, Currency amount) { return app::CentsOf(rate * amount.ToDouble()); }

// An empty setting counts as 0. std::stod stops at the first character it cannot read, so the used
// length is checked too: "10%" throws instead of passing as 10.
double PercentText(const std::string& text) {
  if (text.empty()) return 0;
  size_t used = 0;
  const double v = std::stod(text, &used);
  if (used != text.size()) throw std::invalid_argument("not a number: " + text);
  return v;
}

struct CategorySums {
  Currency Samnt, Amt1, Amt2;
  int Pieces1 = 0;
};
CategorySums CategorySumsOf(const std::vector<TicketLine>& lines, const TaxSettings& settings) {
  CategorySums c;
  for (const TicketLine& l : lines) {
    auto it = settings.Categories.find(l.Dist);
    if (it == settings.Categories.end()) continue;
    const Currency a = l.Chrg * l.Numi;
    c.Samnt += a;
    if (it->second.first) c.Amt1 += a, c.Pieces1 += l.Numi * l.Totpc1;
    if (it->second.second) c.Amt2 += a;
  }
  return c;
}

// The first and second taxes of the category method.
std::pair<Currency, Currency> CategoryTaxes(const CategorySums& c, const TaxSettings& settings) {
  // With FirstTaxOnPieces the first rate is an amount per piece, not a fraction: 0.10 on 7 pieces
  // gives 0.70, whatever the charge.
  const Currency t1 = settings.FirstTaxOnPieces ? app::CentsOf(settings.Tax1 * c.Pieces1) : RateOf(settings.Tax1, c.Amt1);
  return {t1, RateOf(settings.Tax2, c.Amt2)};
}

}  // namespace

Currency CategoryTotalPreview(const std::vector<TicketLine>& lines, const TaxSettings& settings) {
  const CategorySums c = CategorySumsOf(lines, settings);
  const auto [t1, t2] = CategoryTaxes(c, settings);
  return c.Samnt + t1 + t2;
}

TicketSums SumLines(const std::vector<TicketLine>& lines) {
  TicketSums s;
  for (const TicketLine& l : lines) {
    s.Charge += l.Chrg * l.Numi;
    s.Pieces += l.Totpc1 * l.Numi;
    s.Pieces2 += l.Totpc2 * l.Numi;
    if (Between(l.MenuNum, 13, 16)) s.PressOnly += l.Totpc1 * l.Numi;
  }
  return s;
}

void KeepLineTotal(kdb::TDataSet& line) {
  const kdb::TField& chrg = line.FieldByName("Chrg");
  kdb::TField& ext = line.FieldByName("Ext");
  if (chrg.IsNull() && ext.IsNull()) return;
  const kdb::TField& numi = line.FieldByName("Numi");
  // A missing charge or quantity counts as zero, so a total left over from an earlier charge goes
  // to 0 instead of staying on the line.
  const Currency total = chrg.IsNull() || numi.IsNull() ? Currency() : chrg.AsCurrency() * std::int64_t(numi.AsLargeInt());
  if (ext.IsNull() || ext.AsCurrency() != total) ext.SetAsCurrency(total);
}

double ClientDiscountPercent(double discountPerc, const std::string& creditStatus, double clientDateStart,
                             double listDateStart, double today, const std::string& maxDisc,
                             const std::string& minDisc) {
  double d = discountPerc;
  if (creditStatus == "A") d = PercentText(maxDisc);
  else if (creditStatus == "B") d = PercentText(minDisc);
  // Runs last, so it overrides the class: class "B" with 5 low and 10 high gets 10 while the
  // client is new, and exactly 92 days is too late. A percent text is parsed only when its rule is
  // reached.
  if (clientDateStart != 0 && today - listDateStart < 92 && PercentText(minDisc) > 0) d = PercentText(maxDisc);
  return d;
}

// Ten percent of 12.34 is -1.234, cut to -123 cents and stepped down to -125, so the charge is
// -1.25. For a refund of -12.34, 123 cents step down to 120, or 1.20.
Currency AutoDiscountCharge(double percent, Currency ticketSum) {
  const double amount = -(percent / 100.0) * ticketSum.ToDouble();
  // Whole cents toward zero; the shortest spelling keeps 1.2340 from
  // becoming 1.2339999 on the way.
  std::int64_t c = Currency::FromDouble(amount).TruncateTo(2).Raw() / 100;
  while (c % 5 != 0) c -= 1;
  return Currency::FromRaw(c * 100);
}

Currency PrepaymentDiscountCharge(int percent, Currency total) {
  return -Currency::FromDouble(total.ToDouble() * percent / 100.0);
}

InvoiceTaxes TaxesAtSave(const std::vector<TicketLine>& lines, const TaxSettings& settings, bool noTax,
                         const InvoiceTaxes& previous) {
  InvoiceTaxes out = previous;
  if (settings.Tax1 != 0 || settings.Tax2 != 0) {
    // The base is the lines not marked taxable, as the shop's tax query has
    // always formed it; tailoring is T, sale items `sale`.
    Currency s, t, sale;
    for (const TicketLine& l : lines) {
      if (l.Taxable) continue;
      const Currency a = l.Chrg * l.Numi;
      s += a;
      if (Between(l.MenuNum, 9, 10) || Between(l.MenuNum, 900, 999)) t += a;
      if (Between(l.MenuNum, 17, 18)) sale += a;
    }
    const std::string& f = settings.Flags;
    out.Tax1 = RateOf(settings.Tax1, app::FlagOn(f, 30) ? s - t : s);
    out.Tax2 = RateOf(settings.Tax2, s);
    if (app::FlagOn(settings.Flags, 35)) std::tie(out.Tax1, out.Tax2) = CategoryTaxes(CategorySumsOf(lines, settings), settings);
    // The order matters, since a later flag overwrites the second tax an earlier step set. Flag 20
    // taxes tailoring only. Flag 21 puts tax on tax: with 100.00 at 8 and 5 percent, the second
    // tax is 5 percent of 108.00, or 5.40. With both, the compounded rate 0.054 applies to
    // tailoring and sale items.
    const bool k = app::FlagOn(f, 20), l = app::FlagOn(f, 21);
    if (k) out.Tax2 = RateOf(settings.Tax2, t);
    if (l) out.Tax2 = RateOf(settings.Tax2, s + out.Tax1);
    if (k && l) out.Tax2 = RateOf(settings.Tax2 * (1 + settings.Tax1), t + sale);
    if (app::FlagOn(f, 23)) out.Tax1 = out.Tax2 = Currency();
    out.TailoDollar = s;
  }
  if (noTax) out.Tax1 = out.Tax2 = out.TailoDollar = Currency();
  if (out.Tax1 > Currency()) {
    out.Tax1 = app::RoundCents(out.Tax1);
    out.Tax2 = app::RoundCents(out.Tax2);
  }
  return out;
}

int PressOnlyCounter(const std::vector<TicketLine>& lines) {
  int first = 0, second = 0;
  for (const TicketLine& l : lines)
    if (Between(l.MenuNum, 13, 16)) first += l.Totpc1 * l.Numi, second += l.Totpc2 * l.Numi;
  return 2 * (first + second);
}

// The differences keep their sign: two units at 12.00 against 10.00 before add 4.00 to LineUpch,
// and at 8.00 they add -4.00 to LineDownc. A line with no charge before up-charges is skipped, as
// its whole charge would otherwise pass for an up-charge.
LineAdjustments AdjustmentsOf(const std::vector<TicketLine>& lines) {
  LineAdjustments a;
  for (const TicketLine& l : lines) {
    const Currency charged = l.Chrg * l.Numi, before = l.ExtLUpch * l.Numi;
    if (Between(l.MenuNum, 11, 12)) a.CupDisc += charged;
    else if (Between(l.MenuNum, 9, 10)) continue;
    else if (l.ExtLUpch != Currency()) {
      if (charged > before) a.LineUpch += charged - before;
      else if (charged < before) a.LineDownc += charged - before;
    }
  }
  return a;
}

std::vector<int> PromisedPiecesOf(const std::vector<TicketLine>& lines) {
  std::vector<int> cols(11, 0);
  for (const TicketLine& l : lines) {
    if (Between(l.MenuNum, 9, 12) || l.Dist > 10 || l.Dist < 0) continue;
    cols[size_t(l.Dist <= 1 ? 1 : l.Dist)] += int(app::LinePieces(l.Numi, l.Totpc1, l.DifRate));
  }
  return cols;
}

std::vector<std::string> PromisedPiecesStatement(bool oneDay) {
  const std::string pieces = app::LinePiecesSql("il0");
  // The insert names no columns, so the select list has to keep the order of countpc's own.
  std::vector<std::string> sql = {"insert into countpc", "select i0.ddate,",
                                  "sum(if(il0.dist=0 or il0.dist=1 then " + pieces + " else 0 ) ) as Pices1,"};
  for (int n = 2; n <= 10; ++n)
    sql.push_back("sum(if(il0.dist=" + std::to_string(n) + " then " + pieces + " else 0 ) ) as Pices" +
                  std::to_string(n) + ",");
  sql.push_back("sum(if(length(i0.conv) >1 then " + pieces + " else 0 ) ) as Totalpc,");
  for (const char* line : {"'' as dateAlfa1", "from", "inv as i0  inner join invl as il0 on (i0.num=il0.num)",
                           "where i0.date >= :startdate and", "i0.ddate < :startdate2", "and numi is not null",
                           // The save counts no line of menus 9 to 12 (charges,
                           // discounts, coupons): neither does the count.
                           "and (il0.menunum is null or il0.menunum < 9 or il0.menunum > 12)"})
    sql.push_back(line);
  if (oneDay) sql.push_back("and i0.ddate = :ddate");
  sql.push_back("group by i0.ddate");
  return sql;
}

void RecountPromisedDays(kdb::TKDBTable& countpc, kdb::TKDBQuery& q, const std::vector<double>& dates, double today) {
  kdb::TKDBDatabase& db = *countpc.Database();
  // Inside a caller's transaction the commit and the rollback are left to the caller, who learns
  // of a failure through the rethrown exception.
  const bool own = !db.InTransaction();
  if (own) db.StartTransaction({"countpc"});
  try {
    if (!countpc.Active()) countpc.Open();
    countpc.Cancel();
    for (double date : dates) {
      date = std::floor(date);
      if (date < today) continue;
      // The day's rows are deleted, duplicates included, before the insert, which would otherwise
      // add a second row beside the old one. A day with no open ticket left ends with no row.
      countpc.Refresh();
      while (countpc.Locate("DDate", kdb::TKDBVariant::DateTime(date), 0)) countpc.Delete();
      q.Close();
      q.SetSQL(PromisedPiecesStatement(true));
      q.ParamByName("startdate").SetAsDate(today - 17);
      q.ParamByName("startdate2").SetAsDate(today + 15);
      q.ParamByName("ddate").SetAsDate(date);
      q.ExecSQL();
      q.Close();
    }
    if (own) db.Commit();
  } catch (...) {
    if (own) db.Rollback();
    throw;
  }
  countpc.Refresh();
}

}  // namespace counter
