#include "counter/receipt_events.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "app/shared.h"
#include "garments/raw_tags.h"

namespace counter {

char CharAt(const std::string& text, int position) {
  return position >= 1 && size_t(position) <= text.size() ? text[size_t(position) - 1] : '\0';
}

std::string MoneyText(kdb::Currency amount) {
  const kdb::Currency c = amount.RoundToCents();
  long long cents = c.Raw() / 100;
  const bool negative = cents < 0;
  if (negative) cents = -cents;
  std::string whole = std::to_string(cents / 100);
  for (int i = int(whole.size()) - 3; i > 0; i -= 3) whole.insert(size_t(i), ",");
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02lld", cents % 100);
  return (negative ? "-" : "") + whole + "." + frac;
}

kdb::Currency TaxTotal(const ReceiptContext& c) {
  if (CharAt(c.InvText9, 23) == 'n') {
    const kdb::Currency net = kdb::Currency::FromDouble(c.Total.ToDouble() / (1 + c.TaxRate));
    return app::RoundCents(c.Total - net);
  }
  return app::RoundCents(c.Tax1);
}

kdb::Currency BalanceDue(const ReceiptContext& c) {
  return app::RoundCents(c.Tax1) + c.Total + app::RoundCents(c.Tax2) - c.Deposit;
}

std::string TaxCaption1(const std::string& t) {
  const auto slash = t.find('/');
  return slash == std::string::npos ? std::string() : t.substr(0, slash);
}

std::string TaxCaption2(const std::string& t) {
  const auto slash = t.find('/');
  return slash == std::string::npos ? t : t.substr(slash + 1, 35);
}

PrintedTaxLine TaxLine(const ReceiptContext& c, int which) {
  const kdb::Currency amount = which == 1 ? TaxTotal(c) : app::RoundCents(c.Tax2);
  std::string caption = which == 1 ? TaxCaption1(c.InvText2) : TaxCaption2(c.InvText2);
  while (!caption.empty() && caption.front() == ' ') caption.erase(0, 1);
  if (caption.empty()) {
    // An unnamed tax that comes to nothing is a tax the shop does not
    // charge: its line is left blank rather than print an unlabelled 0.00.
    // One that charges something is always printed, under the settings'
    // own name for it, so that no amount on a receipt goes without a name.
    if (amount == kdb::Currency()) return {};
    caption = which == 1 ? "Impuesto1" : "Impuesto2";
  }
  return {caption, MoneyText(amount)};
}

std::string ShortNumber(const std::string& num) { return num.size() > 4 ? num.substr(num.size() - 4) : num; }
std::string LeadingNumber(const std::string& num) { return num.size() > 4 ? num.substr(0, num.size() - 4) : ""; }

namespace {

std::string HhMm(double dayFraction) {
  long long minutes = std::llround((dayFraction - std::floor(dayFraction)) * 24 * 60);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld", (minutes / 60) % 24, minutes % 60);
  return buf;
}

std::string LineField(kdb::TDataSet* line, const char* name) {
  if (!line) return {};
  kdb::TField* f = line->FindField(name);
  return f ? f->AsString() : std::string();
}
long long LineInt(kdb::TDataSet* line, const char* name) {
  if (!line) return 0;
  kdb::TField* f = line->FindField(name);
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

// Every component of that name the event can reach: the item being placed,
// the items of the band being placed (copies for this placement) and the
// layout's own, so bands placed later show the change too. A layout
// without the component is left as it is.
void ForNamed(rpt::EventContext& e, const char* name, const std::function<void(rpt::Item&)>& change) {
  if (e.CurrentItem && rpt::SameName(e.CurrentItem->Name, name)) change(*e.CurrentItem);
  if (e.CurrentBand)
    for (rpt::Item& i : e.CurrentBand->Items)
      if (rpt::SameName(i.Name, name)) change(i);
  if (rpt::Item* i = e.Report.Layout().FindItem(name)) change(*i);
}

}  // namespace

void BindReceiptEvents(rpt::Report& r, ReceiptContext& c, kdb::TDataSet* line) {
  using E = rpt::EventContext;
  r.On("ppInvNVarCalc", [&c](E& e) { e.Value = c.Num; });
  r.On("ppPatVCalc", [&c](E& e) { e.Value = c.Pat; });
  r.On("ppPatNameVCalc", [&c](E& e) { e.Value = c.PatName; });
  r.On("ppVariable4Calc", [&c](E& e) { e.Value = garments::DueDayText(c.Ddate); });
  r.On("ppVariable2Calc", [&c](E& e) { e.Value = c.PatName.size() < 2 ? "" : garments::DueDayText(c.Ddate); });
  r.On("ppSpecialCalc", [&c](E& e) { e.Value = HhMm(c.Timeout) != HhMm(c.DueHour) ? c.Label9 : ""; });
  r.On("ppVariable6Calc", [&c](E& e) { e.Value = c.TagSubrutine == "L" ? c.Label20 : ""; });
  r.On("ppVarStarchCalc", [&c](E& e) {
    const bool known = c.StarchCode == "L" || c.StarchCode == "X" || c.StarchCode == "N";
    e.Value = known && c.PatName.size() >= 2 ? c.StarchCode : "";
  });
  r.On("ppVarMessg2Calc", [&c](E& e) { e.Value = c.Message2 == "*" ? "" : c.Message2; });
  r.On("ppVariable1Calc", [line](E& e) {
    kdb::TField* chrg = line ? line->FindField("Chrg") : nullptr;
    const kdb::Currency amount = chrg ? chrg->AsCurrency() * LineInt(line, "Numi") : kdb::Currency();
    e.Value = MoneyText(amount);
  });
  // The two tax lines: see TaxLine.
  r.On("vrTaxTotalCalc", [&c](E& e) { e.Value = TaxLine(c, 1).Amount; });
  r.On("vrBalanceCalc", [&c](E& e) { e.Value = MoneyText(BalanceDue(c)); });
  r.On("ppVariable18Calc", [&c](E& e) { e.Value = TaxLine(c, 2).Amount; });
  r.On("ppVariable19Calc", [&c](E& e) { e.Value = TaxLine(c, 1).Caption; });
  r.On("ppVariable20Calc", [&c](E& e) { e.Value = TaxLine(c, 2).Caption; });
  r.On("ppVarLasLineAddCalc", [&c](E& e) { e.Value = c.HotelNameS.size() >= 3 ? c.HotelNameS : c.InvText1; });
  r.On("ppVarReprintCalc", [&c](E& e) {
    // The layout's own reprint mark stands where this one prints: when it
    // shows, the ticket is marked already, and a second mark would print
    // over it.
    const rpt::Item* mark = e.Report.Layout().FindItem("ReprintLab");
    if (mark && mark->Visible) {
      e.Value = "";
      return;
    }
    e.Value = c.ChangeInv == "A" && !c.FastTicket ? "REPRINT" : "";
  });
  // The caption and the amount of a client's credit, both cleared when
  // there is none (a previous client's credit never stays printed).
  r.On("ppVarCreditLCalc", [&c](E& e) { e.Value = c.ClientBalance < kdb::Currency() ? "Client Credits" : ""; });
  r.On("ppVarCreditCalc",
       [&c](E& e) { e.Value = c.ClientBalance < kdb::Currency() ? MoneyText(-c.ClientBalance) : ""; });
  r.On("ppVariable8Calc", [&c, line](E& e) {
    const long long menu = LineInt(line, "MenuNum");
    e.Value = rpt::SameName(c.TemplateName, "inv40TMi") || rpt::SameName(c.TemplateName, "Einv40TMi")
                  ? (menu >= 13 && menu <= 16 ? "P" : "")
                  : "";
  });
  r.On("ppDetailBand1BeforePrint", [line](E& e) {
    if (!e.CurrentBand) return;
    const long long menu = LineInt(line, "MenuNum");
    for (rpt::Item& i : e.CurrentBand->Items)
      if (rpt::SameName(i.Name, "pplabel7")) i.Visible = menu >= 13 && menu <= 16;
  });
  r.On("ppDBText10GetText", [&c, line](E& e) {
    if (e.CurrentItem && CharAt(c.InvText6, 4) != '4')
      e.CurrentItem->Visible = LineField(line, "Chrg") != "" && LineField(line, "Chrg") != "0";
  });
  r.On("ppDBText16GetText", [&c, line](E& e) {
    if (e.CurrentItem && CharAt(c.InvText6, 4) != '4') e.CurrentItem->Visible = LineInt(line, "Totpc1") != 0;
  });
  r.On("ppVarPOCalc", [&c](E& e) {
    e.Value = c.POCntr >= 0 ? "P" : "";
    --c.POCntr;
  });
  // The short ticket number of the tags: its last four characters, the
  // remembered tag number where the short one is missing.
  r.On("ppVarNum2Calc", [&c](E& e) {
    if (c.PatName.size() < 2) {
      // A tag without a client prints no number and no due day either.
      ForNamed(e, "ppLabDdateDOW", [](rpt::Item& i) { i.Caption.clear(); });
      return void(e.Value = "");
    }
    std::string shortNum = ShortNumber(c.Num);
    if (c.Invnum18.empty()) c.Invnum18 = shortNum;
    if (shortNum.empty()) shortNum = c.Invnum18;
    e.Value = shortNum == "0" || shortNum.size() < 2 ? c.Invnum18 : shortNum;
  });
  r.On("ppVarNumA4Calc", [&c](E& e) {
    const std::string shortNum = ShortNumber(c.Num);
    e.Value = c.PatName.size() < 2 ? "" : shortNum.size() < 2 ? c.Invnum18 : shortNum;
  });
  r.On("ppVarNum1Calc", [&c](E& e) { e.Value = c.PatName.size() < 2 ? "" : LeadingNumber(c.Num); });
  r.On("ppVarNumA5Calc", [&c](E& e) { e.Value = LeadingNumber(c.Num); });
  r.On("ppVariable11Calc", [&c](E& e) { e.Value = c.Num; });
  r.On("ppTotoiVCalc", [&c](E& e) { e.Value = std::to_string(c.Toti); });
  r.On("ppVarTelefonoCalc", [&c](E& e) { e.Value = c.Telephone; });
  r.On("ppVarMessage2Calc", [&c](E& e) { e.Value = c.Message2; });
  r.On("ppVariable9Calc", [&c](E& e) {
    if (c.TagSubrutine == "L") return void(e.Value = c.LotInfoText);
    if (c.TagSubrutine != "P") c.Label20.clear();
    e.Value = c.Label20;
  });
  r.On("ppVarInkActvCCalc",
       [&c](E& e) { e.Value = c.LabelMinDisc > 0 ? std::to_string(c.ActivityCount) : std::string(); });
  r.On("ccCut2Calc", [&c](E& e) { e.Value = c.TagType; });
  r.On("ppVariable67Calc", [](E& e) { e.Value = "."; });
  r.On("ppVariable68Calc", [](E& e) { e.Value = "."; });
  // The names the shops' own layouts use for the same figures.
  r.On("ppVariableTax2Calc", [&c](E& e) { e.Value = MoneyText(app::RoundCents(c.Tax2)); });
  r.On("ppVariable30Calc", [&c](E& e) { e.Value = MoneyText(app::RoundCents(c.Tax2)); });
  r.On("ppVTax1TxtCalc", [&c](E& e) { e.Value = TaxCaption1(c.InvText2); });
  r.On("ppVariabletax2tCalc", [&c](E& e) { e.Value = TaxCaption2(c.InvText2); });
  for (const char* special : {"ppEspecialCalc", "ppEspecial2Calc"})
    r.On(special, [&c](E& e) { e.Value = HhMm(c.Timeout) != HhMm(c.DueHour) ? c.Label9 : ""; });
  r.On("ppVarLotinfoSCalc", [&c](E& e) {
    if (c.TagSubrutine != "L") c.LabLotinfoS.clear();
    e.Value = c.LabLotinfoS;
  });
  r.On("ppVariCMess2Calc", [&c](E& e) { e.Value = c.CMsg2; });
  r.On("ppVariaROCalc", [&c](E& e) { e.Value = c.ROrder; });
  r.On("ppVariaRoutNCalc", [&c](E& e) { e.Value = c.Croute; });
  r.On("ppVaribCaddrCalc", [&c](E& e) { e.Value = c.RouteAddress; });
  r.On("ppVarROrderCalc", [&c](E& e) { e.Value = c.OrderOnDeliv; });
  // The lines of the "S" receipt: a line of no pieces (a bag, a coupon,
  // starch) prints no piece count, unless the shop's flag keeps the counts.
  r.On("wwDSinvlRBDataChange", [&c, line](E& e) {
    if (!e.CurrentBand || CharAt(c.InvText6, 4) == '4') return;
    const bool pieces = LineInt(line, "Totpc1") != 0;
    for (rpt::Item& i : e.CurrentBand->Items)
      if (rpt::SameName(i.Name, "ppDBText14") || rpt::SameName(i.Name, "ppDBText42")) i.Visible = pieces;
  });
  // The summary of the "S" receipt: the figures of the group (department
  // and price menu) of the line in hand, and of the whole ticket.
  auto group = [&c, line]() {
    const auto it = c.Groups.find({LineInt(line, "Dist"), LineInt(line, "MenuNum")});
    return it == c.Groups.end() ? ReceiptContext::SummaryGroup{} : it->second;
  };
  r.On("ppVarSumQtyCalc", [group](E& e) { e.Value = std::to_string(group().Qty); });
  r.On("ppVarSumPcsCalc", [group](E& e) { e.Value = std::to_string(group().Pieces); });
  r.On("ppVarSumAmtCalc", [group](E& e) { e.Value = MoneyText(group().Amount); });
  r.On("ppVarSumGroupsCalc", [&c](E& e) { e.Value = std::to_string(c.Groups.size()); });
  r.On("ppVarSumTotPcsCalc", [&c](E& e) {
    long long n = 0;
    for (const auto& [key, g] : c.Groups) n += g.Pieces;
    e.Value = std::to_string(n);
  });
  r.On("ppVarSumTotAmtCalc", [&c](E& e) {
    kdb::Currency total;
    for (const auto& [key, g] : c.Groups) total += g.Amount;
    e.Value = MoneyText(total);
  });
  // Events the layouts name that leave their value as it is.
  for (const char* unchanged : {"ppVariable21Calc", "ppVariable22Calc", "VarDepCalc", "ppDBText14GetText"})
    r.On(unchanged, [](E&) {});
  for (const char* counted : {"ppVariable22Print", "ppVariable26Print"}) r.On(counted, [&c](E&) { ++c.POVCntr; });
  r.On("ppDBText10Print", [](E& e) {
    if (e.CurrentItem) e.CurrentItem->Visible = true;
  });
  // A recalled ticket's layout shows its reprint marks.
  r.On("ReprintLabPrint", [&c](E& e) {
    if (c.ChangeInv != "A") return;
    for (const char* mark : {"ReprintLab", "ReprintLab2"}) ForNamed(e, mark, [](rpt::Item& i) { i.Visible = true; });
  });
  // The tag layouts print the shop's tag type on their cut line.
  r.On("ppReport4bkStartFirstPass", [&c](E& e) {
    if (c.TagType > "A") ForNamed(e, "ppLabelcutg2", [&c](rpt::Item& i) { i.Caption = c.TagType; });
  });
  // The coupon title band's events answered to a coupon amount of 99.99
  // that the save once wrote over the loaded amount before printing, and
  // moved the item pad's menu to the ticket number and then to menu 7. The
  // save keeps the loaded amount now, so a real coupon of 99.99 must not
  // move the pad: both leave everything as it is. The two start events of
  // the tag and invoice layouts do nothing either.
  for (const char* nothing : {"ppTitleBand3BeforeGenerate", "ppTitleBand3AfterGenerate", "ppReport5StartFirstPass",
                              "ppRepPrintInv2BeforeOpenDataPipelines"})
    r.On(nothing, [](E&) {});
}

}  // namespace counter
