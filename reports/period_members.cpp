/*
 * Builds the table of period reports as plain data: for each report window, its SQL text, titles,
 * grid columns, chart and picker rules. Small helpers write the statements and fill an entry with
 * its common fields; two builders then adjust entries and append them, one for the invoice and
 * transaction tables, the other by crossing seven measures of the day table with three periods.
 * PeriodMembers runs both builders once and keeps the result, and lookups by class name return
 * pointers into it. Nothing here runs a query: the statements carry :Fdate and :Tdate for the
 * caller to bind.
 */
#include "reports/period_members.h"

#include <cstdio>

namespace reports {

namespace {

// Starts with a space because it is glued straight after a table name, and leaves the where clause
// open, so a further condition has to begin with " and".
const char* kPeriod = " where Date >= :Fdate and Date <= :Tdate";

// Writes one grouped select over the period. For select "Oper, sum(total) as Invoices", table
// "inv", group "Oper" and an empty order it gives "select Oper, sum(total) as Invoices from inv
// where Date >= :Fdate and Date <= :Tdate group by Oper". An empty order leaves out the whole
// order by clause.
std::string Grouped(const std::string& select, const std::string& table, const std::string& group,
                    const std::string& order, const std::string& extra = {}) {
  // The extra text is part of the where clause, so it has to stand before group by.
  std::string s = "select " + select + " from " + table + kPeriod + extra + " group by " + group;
  if (!order.empty()) s += " order by " + order;
  return s;
}

// The numbers the engine's EXTRACT gives for each unit: hours 0 to 23,
// weekdays 1 (Monday) to 7, ISO weeks 1 to 53, months 1 to 12. The summed
// value takes every one of them, so no bucket's row is left at 0 (a ticket at
// 00:30, a sale in the 53rd week of a long ISO year).
struct Unit {
  const char* Extract;  // HOUR, DAYOFWEEK, WEEK, MONTH
  int First, Last;
};
const Unit kHour{"HOUR", 0, 23}, kWeekday{"DAYOFWEEK", 1, 7}, kWeek{"WEEK", 1, 53}, kMonth{"MONTH", 1, 12};

// One or more totals bucketed by `unit` of `from` (a date or time field).
std::string Bucketed(const std::string& table, const Unit& unit, const std::string& from, const std::string& alias,
                     const std::vector<std::pair<std::string, std::string>>& totals) {
  // For kHour and inv.TIMEin this reads "EXTRACT(HOUR FROM inv.TIMEin)". The same text is the
  // selected key and the test inside each sum.
  const std::string bucket = std::string("EXTRACT(") + unit.Extract + " FROM " + from + ")";
  std::string s = "select " + bucket + " as " + alias;
  // Each pair holds the SQL value first and its result name second. The name must match the field
  // that the grid columns and the chart of the same entry ask for.
  for (const auto& [value, name] : totals) s += ", sum(" + BucketValue(bucket, unit.First, unit.Last, value) + ") as " + name;
  return s + " from " + table + kPeriod + " group by " + alias;
}

// Fills the fields every report states; whatever isn't passed keeps the default of PeriodMember
// until the caller changes it. The class name must not be empty, since substr(1) throws on an
// empty string.
PeriodMember M(std::string cls, std::string table, std::string sql, std::string label3,
               std::vector<PeriodColumn> cols, int days, ToCheck check, bool focus) {
  PeriodMember m;
  // Copied, not moved, because the caption on the next line is cut from the same string:
  // "THistByTermF" gives "HistByTermF".
  m.ClassName = cls;
  m.Caption = cls.substr(1);
  m.Table = std::move(table);
  m.Sql = std::move(sql);
  m.Label3 = std::move(label3);
  m.Columns = std::move(cols);
  m.DefaultDays = days;
  m.Check = check;
  m.FocusFrom = focus;
  return m;
}

// Sets the four chart fields in place and returns the same object, so the call can sit inside
// push_back, which then copies the finished entry. Legend and marks are left alone and may be set
// before or after.
PeriodMember& Bars(PeriodMember& m, ChartKind kind, std::string x, std::string y, std::string labels = {}) {
  m.Chart = kind;
  m.ChartX = std::move(x);
  m.ChartY = std::move(y);
  m.ChartLabels = std::move(labels);
  return m;
}

// Goes into Label3 of the three active-invoice reports by operator, terminal and shift; their own
// title then goes into Label4.
const char* kActiveOnly =
    "Informacion basada solo en las facturas en inventario. Recomendamos que este informe se genere  a base de "
    "facturas activas e inactivas.";

// Appends the eighteen reports on inv, hist and trans. Each entry is finished before push_back,
// because the vector stores a copy and later changes to m would not reach it.
void InvoiceMembers(std::vector<PeriodMember>& v) {
  // sum(1) adds one for each row, so Facturas is the number of rows in the group.
  const std::string histSums = "sum(total) as ToTFacturas, sum(toti) as Total_Piezas, sum(1) as Facturas";
  // SubTotal is pay without the taxes and Total adds both: pay 100, Tax1 6 and Tax2 1 give 107.
  const std::string paySums = "sum(pay) as SubTotal, sum(Tax1) as Tax1, Sum(Tax2) as Tax2, sum((pay+Tax1+ Tax2)) as Total";
  using C = PeriodColumn;
  {
    // A default of 0 days opens the report on today alone. A default of 7 spans eight dates,
    // because both ends of the period count.
    auto m = M("THistByOperF", "Hist", Grouped("Oper, " + histSums, "Hist", "Oper", "TotFacturas"),
               "Facturas por operador",
               {C{"Oper", 3, "Oper"}, C{"ToTFacturas", 10}, C{"Total_Piezas", 10}, C{"Facturas", 8, "Facturadas"}}, 0,
               ToCheck::A, false);
    // With no position field the bars stand in result order, and the statement sorts by the
    // invoice total, so they run from the smallest operator total to the largest.
    v.push_back(Bars(m, ChartKind::Bar, "", "ToTFacturas", "Oper"));
  }
  {
    auto m = M("TInvByOperF", "inv",
               Grouped("Oper, sum(total) as Invoices, sum(toti) as Total_items", "inv", "Oper", ""), kActiveOnly,
               {C{"Oper", 3, "oper"}, C{"Invoices", 14}, C{"Total_items", 9}}, 0, ToCheck::A, false);
    m.Label4 = "Facturas ACTIVAS por Operadore";
    m.Enter = EnterKeys::FromOnly;
    // Twin holds a class name, to be found again by its exact spelling, so renaming the history
    // report means changing it here too.
    m.Twin = "THistByOperF";
    m.HidesButton1 = true;
    // No call to Bars, so Chart stays None and the window has only its grid.
    v.push_back(m);
  }
  {
    auto m = M("THistByTermF", "Hist", Grouped("WSID as Terminal, " + histSums, "Hist", "WSID", "TotFacturas"),
               "Facturas por terminal",
               {C{"Terminal", 7}, C{"ToTFacturas", 16}, C{"Facturas", 8}, C{"Total_Piezas", 11}}, 0, ToCheck::A,
               false);
    v.push_back(Bars(m, ChartKind::Bar, "Terminal", "ToTFacturas"));
  }
  {
    auto m = M("TInvByTermF", "Inv", Grouped("WSID as Terminal, " + histSums, "Inv", "WSID", "TotFacturas"),
               kActiveOnly, {C{"Terminal", 10}, C{"ToTFacturas", 14}, C{"Total_Piezas", 10}, C{"Facturas", 13}}, 0,
               ToCheck::A, false);
    m.Label4 = "FACTURAS ACTIVAS POR TERMINAL";
    m.Twin = "THistByTermF";
    v.push_back(m);
  }
  {
    auto m = M("THistByShiftF", "Hist", Grouped("shift as Turno, " + histSums, "Hist", "Shift", "TotFacturas"),
               "Facturas por turno",
               {C{"Turno", 10}, C{"ToTFacturas", 15}, C{"Total_Piezas", 10}, C{"Facturas", 15}}, 0, ToCheck::A,
               false);
    v.push_back(Bars(m, ChartKind::Bar, "Turno", "ToTFacturas"));
  }
  {
    auto m = M("TInvByShiftF", "Inv", Grouped("shift as Turno, " + histSums, "Inv", "Shift", "TotFacturas"),
               kActiveOnly, {C{"Turno", 7}, C{"Facturas", 13}, C{"Total_Piezas", 10}, C{"ToTFacturas", 11}}, 0,
               ToCheck::A, false);
    m.Label4 = "FACTURAS ACTIVAS  POR TURNO";
    m.Twin = "THistByShiftF";
    v.push_back(m);
  }
  {
    auto m = M("TInvByHourF", "inv", Bucketed("inv", kHour, "inv.TIMEin", "HOURS", {{"inv.total", "TOTAL"}}),
               "Este Resumen es basado solo en facturas activas. No toma en cosideracion las ya entregadas. Para todas "
               "vea reporte Historicos de facturas activas e inactivas.",
               {C{"HOURS", 6}, C{"TOTAL", 17}}, 0, ToCheck::A, false);
    m.Label4 = "Facturas Por Horas  (Activas)";
    m.ChartLegend = false;
    v.push_back(Bars(m, ChartKind::HorizBar, "HOURS", "TOTAL"));
  }
  {
    // The empty column list makes the grid show every field of the result, here HOURS and TOTAL.
    auto m = M("THistByHourF", "hist", Bucketed("hist", kHour, "Hist.TIMEin", "HOURS", {{"Hist.total", "TOTAL"}}),
               "Facturas por  Horas ", {}, 0, ToCheck::A, false);
    m.ChartLegend = false;
    v.push_back(Bars(m, ChartKind::HorizBar, "HOURS", "TOTAL"));
  }
  {
    auto m = M("THistByWDF", "Hist", Bucketed("Hist", kWeekday, "Hist.DATE", "DiaSemana", {{"Hist.total", "TOTAL"}}),
               "Facturas por dia de semana", {C{"DiaSemana", 9}, C{"TOTAL", 18, "Total"}}, 7, ToCheck::A, false);
    v.push_back(Bars(m, ChartKind::Bar, "DiaSemana", "TOTAL"));
  }
  {
    auto m = M("TInvByWDF", "Inv", Bucketed("Inv", kWeekday, "inv.DATE", "DiaSemana", {{"inv.total", "TOTAL"}}),
               "Reporte en base de Factuas Activas", {C{"DiaSemana", 10}, C{"TOTAL", 19, "Total"}}, 7, ToCheck::A,
               false);
    m.Label4 = "Facturas ACTIVAS por dia de semana";
    v.push_back(Bars(m, ChartKind::Bar, "DiaSemana", "TOTAL"));
  }
  // Lists single invoices instead of groups, so the period clause is joined by hand. Rebajas is
  // Totalhl minus total: 50 against 42 shows 8. Nothing filters on the difference, so an invoice
  // with equal totals is listed with 0.
  v.push_back(M("THistByChanginvF", "Hist",
                std::string("select Oper, Num, Date as Fecha, total as Total, Totalhl as Primer_total, "
                            "Totalhl-total as Rebajas from Hist") +
                    kPeriod + " order by date,Oper,Num",
                "Rebajas en Facturas",
                {C{"Oper", 2}, C{"Num", 6}, C{"Fecha", 10}, C{"Total", 10}, C{"Primer_total", 10}, C{"Rebajas", 10}},
                30, ToCheck::A, false));
  {
    auto m = M("TPaymtByOperF", "trans", Grouped("oper, " + paySums, "trans", "oper", "Total"), "Pagos por Operador",
               {C{"oper", 3}, C{"SubTotal", 13}, C{"Tax1", 10}, C{"Tax2", 9}, C{"Total", 15}}, 0, ToCheck::A, true);
    // Replaces the caption cut from the class name, which would read "PaymtByOperF" with a capital
    // B.
    m.Caption = "PaymtbyOperF";
    m.RedTextButton = true;
    v.push_back(Bars(m, ChartKind::Bar, "Total", "Total", "oper"));
  }
  {
    auto m = M("TRepByTermF", "trans", Grouped("WSID as Term, " + paySums, "trans", "wsid", "SubTotal"),
               "Transacciones por terminal",
               {C{"Term", 10}, C{"SubTotal", 13}, C{"Tax1", 10}, C{"Tax2", 9}, C{"Total", 15}}, 0, ToCheck::A, true);
    v.push_back(Bars(m, ChartKind::Bar, "Term", "Total"));
  }
  {
    auto m = M("TRepDiscByOperF", "trans",
               Grouped("oper, sum(disc) as Dicount_On_Paymnt", "trans", "oper", "Dicount_On_Paymnt"),
               "Descuento en cobro por  Operador", {C{"oper", 3, "Oper"}, C{"Dicount_On_Paymnt", 10}}, 0, ToCheck::A,
               true);
    v.push_back(Bars(m, ChartKind::Bar, "", "Dicount_On_Paymnt"));
  }
  {
    // The extra condition keeps only rows of type 'C', and count(*) then counts those rows for
    // each operator.
    auto m = M("TInvChngByOperF", "trans",
               Grouped("oper, count(*) as Fact_Cambiadas", "trans", "oper", "Fact_Cambiadas", " and trans.type = 'C'"),
               "Facturas ACTIVAS por Operados", {C{"oper", 2}, C{"Fact_Cambiadas", 10}}, 0, ToCheck::A, true);
    v.push_back(Bars(m, ChartKind::Bar, "", "Fact_Cambiadas"));
  }
  // The empty order argument leaves the rows without an order by; this entry has no chart.
  v.push_back(M("TTransByShiftF", "trans", Grouped("Shift, " + paySums, "trans", "Shift", ""),
                "Transacciones por  Turnos",
                {C{"Shift", 5, "Turno"}, C{"SubTotal", 12}, C{"Tax1", 11}, C{"Tax2", 10}, C{"Total", 17}}, 0,
                ToCheck::A, false));
  {
    auto m = M("TTransByHourF", "trans", Bucketed("trans", kHour, "trans.TIME", "HOURS", {{"trans.pay", "TOTAL"}}),
               "Cobros por  Horas", {C{"HOURS", 10, "Horas"}, C{"TOTAL", 10}}, 7, ToCheck::A, false);
    m.ChartLegend = false;
    v.push_back(Bars(m, ChartKind::HorizBar, "HOURS", "TOTAL"));
  }
  {
    auto m = M("TTransByWDF", "trans",
               Bucketed("trans", kWeekday, "trans.DATE", "DiaSemana", {{"trans.pay", "TOTAL"}}),
               "Transacciones por Dia de Semana", {C{"DiaSemana", 10}, C{"TOTAL", 24}}, 7, ToCheck::A, false);
    m.ChartLegend = false;
    m.ChartMarks = false;
    v.push_back(Bars(m, ChartKind::Bar, "DiaSemana", "TOTAL"));
  }
}

// Builds the twenty-one reports on the day table as seven measures times three periods. The tables
// below are tied together by position: i picks the same measure in measures and rows, p the same
// period in periods, Alias and the second index of rows. An insertion or a reorder in one has to
// be made in the others.
void DayMembers(std::vector<PeriodMember>& v) {
  using C = PeriodColumn;
  struct Measure {
    const char* Stem;
    const char* Value;
    const char* Alias[3];  // weekday, week, month
  };
  // The last measure has no value or alias of its own, because its two totals are written in the
  // loop.
  const Measure measures[] = {
      {"TSalesBy", "TotSale", {"TOTAL", "TOTALSale", "TOTALSale"}},
      {"TDayPBy", "TotDollarIn + Prepaid +PaytoBal", {"TOTALInv", "TOTALInv", "TOTALInv"}},
      {"TDayPcBy", "cast(itemQty as float)", {"TotalPieces", "TotalPieces", "TotalPieces"}},
      {"TDayPcOBy", "cast(CntrOut as float)", {"TotalPieces", "TotalPieces", "TotalPieces"}},
      {"TDayInvBy", "cast(Cliin as float)", {"TotalClient", "TotalClient", "TotalClient"}},
      {"TDayInvPBy", "cast(CntrOut as float)", {"TOTALInv", "TOTAL_IN", "TOTAL_IN"}},
      {"TDayIvPBy", "", {"", "", ""}},
  };
  struct Period {
    const char* Suffix;
    Unit unit;
    const char* Alias;
  };
  // This order fixes the meaning of p: 0 weekday, 1 week, 2 month.
  const Period periods[] = {{"WDF", kWeekday, "DiaSemana"}, {"WF", kWeek, "Semana"}, {"MF", kMonth, "Mes"}};
  // Per member: title, grid columns (bucket width, total width, total title), N, check, focus.
  struct Row {
    const char* Title;
    int BucketWidth, TotalWidth;
    const char* TotalTitle;
    int Days;
    ToCheck Check;
    bool Focus;
  };
  const Row rows[7][3] = {
      {{"Reporte de venta por dia de semana", 10, 22, "", 7, ToCheck::A, true},
       {"Reporte de venta por semana en $", 9, 21, "", 42, ToCheck::A, true},
       {"Reporte de venta por Mes en $", 6, 22, "", 42, ToCheck::A, true}},
      {{"Reporte de Cobros por dia de semana", 7, 10, "TOTAL Cobros", 7, ToCheck::B, true},
       {"Reporte de Cobros por semana  $", 10, 10, "", 7, ToCheck::B, true},
       {"Reporte de Cobros por mes  $", 10, 10, "TOTAL Cobros", 7, ToCheck::B, true}},
      {{"Reporte de Piezas Facturadas por dia de semana", 10, 15, "TotalPiezas", 7, ToCheck::C, false},
       {"Reporte de Piezas Facturadas por semana", 10, 10, "", 7, ToCheck::C, false},
       {"Reporte de Piezas Facturadas por Mes", 10, 15, "Total Piezas", 7, ToCheck::C, false}},
      {{"Reporte de Piezas Entregadas por dia de semana", 10, 15, "TotalPiezas", 7, ToCheck::C, false},
       {"Reporte de Piezas Entregadas por semana", 10, 10, "TotalPiezas", 7, ToCheck::C, false},
       {"Reporte de Piezas Entregadas por mes", 10, 10, "TotalPiezas", 7, ToCheck::C, false}},
      {{"Reporte de Facturas hechas por dia de semana", 10, 10, "TotalCliente", 7, ToCheck::C, false},
       {"Reporte de Facturas hechas por  semana", 10, 10, "TotalCliente", 42, ToCheck::C, false},
       {"Reporte de Facturas hechas por  Mes", 10, 10, "", 42, ToCheck::C, false}},
      {{"Reporte de Facturas Entregadas por dia de semana", 10, 10, "Total Facturas", 7, ToCheck::C, false},
       {"Reporte de Facturas Entregadas por semana", 10, 10, "TOTAL Fac Salen", 42, ToCheck::C, false},
       {"Reporte de Facturas Entregadas por Mes", 10, 10, "TOTAL_ENTREGADAS", 42, ToCheck::C, false}},
      {{"Reporte comparativo entre facturas hechas y cobradas por dia de semana", 10, 10, "", 7, ToCheck::C, true},
       {"Reporte comparativo entre facturas hechas y cobradas por semanas", 10, 10, "", 7, ToCheck::C, true},
       {"Reporte comparativo entre facturas hechas y cobradas por Mes", 10, 10, "", 7, ToCheck::C, true}},
  };
  // The period is the outer loop, so the entries come out as seven weekday reports, then seven by
  // week, then seven by month.
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < 7; ++i) {
      const Measure& me = measures[i];
      const Period& pe = periods[p];
      const Row& r = rows[i][p];
      // With i = 1 and p = 1 this is "TDayPBy" + "WF" = "TDayPByWF", the name FindPeriodMember is
      // asked for.
      const std::string cls = std::string(me.Stem) + pe.Suffix;
      // Index 6 is the stem TDayIvPBy, the comparison of two totals. A measure inserted before it
      // moves this number.
      const bool made = i == 6;
      std::vector<std::pair<std::string, std::string>> totals;
      std::vector<PeriodColumn> cols{C{pe.Alias, r.BucketWidth}};
      if (made) {
        totals = {{"cast(Cliin as float)", "Fac_Hechas"}, {"cast(CliOut as float)", "Fac_Cobradas"}};
        cols.push_back(C{"Fac_Hechas", 10});
        cols.push_back(C{"Fac_Cobradas", 10});
      } else {
        // For i = 0 and p = 1 the pair is TotSale and TOTALSale, and the grid column below uses
        // the same alias.
        totals = {{me.Value, me.Alias[p]}};
        cols.push_back(C{me.Alias[p], r.TotalWidth, r.TotalTitle});
      }
      auto m = M(cls, "day", Bucketed("day", pe.unit, "day.DATE", pe.Alias, totals), r.Title, cols, r.Days, r.Check,
                 r.Focus);
      m.ChartLegend = false;
      m.ChartMarks = false;  // up to 53 bars: their values would cover the chart
      if (made) {
        m.MadeAndCollected = true;
        // Bars takes a single height field, and this chart compares two totals, so the kind and
        // the position field are set directly and ChartY stays empty.
        m.Chart = ChartKind::MadeAndCollected;
        m.ChartX = pe.Alias;
      } else {
        Bars(m, ChartKind::Bar, pe.Alias, me.Alias[p]);
      }
      // The exceptions below go by the finished class name. A changed stem or suffix would drop
      // them without any error.
      if (cls == "TDayInvPByWDF") m.Enter = EnterKeys::WholeWindow;
      if (cls == "TDayPByWF" || cls == "TDayPcByWF") {
        m.Enter = EnterKeys::None;
        m.Print = PrintKind::FormScale;
      }
      if (cls == "TDayIvPByMF") m.LongHints = true;
      v.push_back(std::move(m));
    }
  }
}

}  // namespace

// For bucket "EXTRACT(MONTH FROM day.DATE)", 1, 12 and "TotSale" the text is "if(EXTRACT(MONTH
// FROM day.DATE) between 1 and 12, TotSale, 0)". The value stands between commas, so a sum such as
// "TotDollarIn + Prepaid +PaytoBal" needs no brackets.
std::string BucketValue(const std::string& bucket, int first, int last, const std::string& value) {
  return "if(" + bucket + " between " + std::to_string(first) + " and " + std::to_string(last) + ", " + value + ", 0)";
}

// The list is built on the first call and never changed afterwards, so references and pointers to
// its entries stay good until the program ends. C++ makes that first build happen once even when
// threads call together.
const std::vector<PeriodMember>& PeriodMembers() {
  static const std::vector<PeriodMember> members = [] {
    std::vector<PeriodMember> v;
    InvoiceMembers(v);
    DayMembers(v);
    return v;
  }();
  return members;
}

// Walks the list and compares names exactly, case included. The pointer leads into the shared
// list, so the caller must not delete it, and has to test for null.
const PeriodMember* FindPeriodMember(const std::string& className) {
  for (const PeriodMember& m : PeriodMembers())
    if (m.ClassName == className) return &m;
  return nullptr;
}

// Made 8 and collected 6 give "75"; made 3 and collected 2 give "66.6666666666667".
std::string RecoveryFactorText(long long made, long long collected) {
  // Also keeps zero out of the division below.
  if (made <= 1) return {};
  char buf[64];
  // The casts come before the division; in whole numbers 6 / 8 would already be 0.
  std::snprintf(buf, sizeof buf, "%.15g", double(collected) / double(made) * 100.0);
  return buf;
}

// Each ClassName must be spelled as in the member list, since that is the key to the report. The
// seven entries cover all the reports on the trans table.
const std::vector<SummaryButton>& TransSummaryButtons() {
  static const std::vector<SummaryButton> buttons = {
      {"BitBtn1", "Cobros Por Operador", "TPaymtByOperF"},
      {"BitBtn2", "Descuento en cobros por Operador", "TRepDiscByOperF"},
      {"BitBtn3", "Facturas Cambiadas por Operador", "TInvChngByOperF"},
      {"BitBtn4", "Transacciones por Terminales", "TRepByTermF"},
      {"BitBtn5", "Cobros Por Hora", "TTransByHourF"},
      {"BitBtn6", "Cobros Por Dia de Semana", "TTransByWDF"},
      {"BitBtn7", "Cobros Por Turno", "TTransByShiftF"},
  };
  return buttons;
}

}  // namespace reports
