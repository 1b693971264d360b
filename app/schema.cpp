#include "app/schema.h"

#include <cctype>
#include <stdexcept>

namespace app {

namespace {

using kdb::TFieldType;

// ---- field builders: the engine type of each word of the creation statements ----

FieldSpec F(std::string name, TFieldType type, int size = 0, std::string def = {}) {
  FieldSpec f;
  f.name = std::move(name);
  f.type = type;
  f.size = size;
  f.decimals = type == kdb::ftCurrency ? 4 : 0;
  f.def = std::move(def);
  return f;
}
FieldSpec Int(std::string n, std::string d = {}) { return F(std::move(n), kdb::ftInteger, 0, std::move(d)); }
FieldSpec Small(std::string n, std::string d = {}) { return F(std::move(n), kdb::ftSmallint, 0, std::move(d)); }
// A client number: the client's telephone with its area code (ten digits)
// does not fit a 32-bit integer, so every column holding one is 64-bit.
FieldSpec ClientNo(std::string n, std::string d = {}) { return F(std::move(n), kdb::ftLargeint, 0, std::move(d)); }
FieldSpec AutoInc(std::string n) { return F(std::move(n), kdb::ftAutoInc); }
FieldSpec Char(std::string n, int size, std::string d = {}) { return F(std::move(n), kdb::ftFixedChar, size, std::move(d)); }
FieldSpec Str(std::string n, int size, std::string d = {}) { return F(std::move(n), kdb::ftString, size, std::move(d)); }
FieldSpec Money(std::string n, std::string d = {}) { return F(std::move(n), kdb::ftCurrency, 0, std::move(d)); }
FieldSpec Float(std::string n, std::string d = {}) { return F(std::move(n), kdb::ftFloat, 0, std::move(d)); }
FieldSpec Bool(std::string n, std::string d = {}) { return F(std::move(n), kdb::ftBoolean, 0, std::move(d)); }
FieldSpec Date(std::string n) { return F(std::move(n), kdb::ftDate); }
FieldSpec Time(std::string n) { return F(std::move(n), kdb::ftTime); }
FieldSpec Memo(std::string n) { return F(std::move(n), kdb::ftMemo); }
FieldSpec Blob(std::string n) { return F(std::move(n), kdb::ftBlob); }

// "PRIMARY KEY (...) COMPRESS FULL": unique and compressed.
IndexSpec Key(std::string fields, bool compressed = true) {
  return IndexSpec{"", std::move(fields), true, true, false, compressed};
}
// "CREATE NOCASE INDEX ... COMPRESS FULL".
IndexSpec NoCase(std::string name, std::string fields) {
  return IndexSpec{std::move(name), std::move(fields), false, false, true, true};
}
IndexSpec Plain(std::string name, std::string fields) {
  return IndexSpec{std::move(name), std::move(fields), false, false, false, false};
}

TableSpec T(std::string name, std::vector<FieldSpec> fields, std::vector<IndexSpec> indexes = {},
            Store store = Store::Data) {
  TableSpec t;
  t.name = std::move(name);
  t.store = store;
  t.fields = std::move(fields);
  t.indexes = std::move(indexes);
  return t;
}

std::vector<FieldSpec> Without(std::vector<FieldSpec> fields, const std::string& name) {
  std::erase_if(fields, [&](const FieldSpec& f) { return f.name == name; });
  return fields;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// ---- tickets and history ----

// `DCWA` closes the layouts of inv, hist, invl, histl and PriceL. The old
// creation statements left it out and an upgrade that nobody ran added it;
// the forms declare it, so every new table gets it at creation. It carries
// no meaning. The scratch twins are made without it.

std::vector<FieldSpec> InvFields(bool history) {
  // The history's copy of the ticket keeps no defaults on these columns;
  // rows only ever arrive there by a positional copy from inv.
  auto d0 = [&](void) { return history ? std::string() : std::string("0"); };
  return {
      Int("Num"),       ClientNo("Pat"),    Int("Pat2", "0"),    Char("PatName", 30),  Date("Date"),
      Date("Ddate"),    Char("Oper", 2),    Small("Wsid", d0()), Small("Shift", d0()), Date("DateP"),
      ClientNo("WhoP", d0()), Small("WhoP2", d0()), Bool("Post"),     Bool("Tailor"),       Small("Color", d0()),
      Money("Total", "0"), Money("TotalHL", "0"), Money("Tax2", "0"), Money("Deposit", "0"),
      Money("Tax1", "0"), Time("TimeIn"),   Time("Timeout"),     Char("Cat", 2),       Char("Route", 4),
      Char("Conv", 32), Int("Toti", "0"),   Int("Toti2", "0"),   Int("TotTailor", d0()), Int("Credit", d0()),
      Char("Selected", 3),
      // Column 31: the same column by position under two names.
      Money(history ? "TailorDollar" : "TailoDollar", "0"),
      Str("DCWA", 1),
  };
}
std::vector<IndexSpec> InvIndexes() { return {Key("Num"), NoCase("Patk", "Pat;Pat2"), NoCase("Datek", "Date")}; }

std::vector<FieldSpec> InvlFields(bool history) {
  // histl: no defaults on Dist, DifRate and UpchMenu, 0 on the money columns.
  const std::string m = history ? "0" : "";
  return {
      AutoInc("RecNum"),
      Int("Num"),
      Int("Numi"),
      Char("Desc", 60),
      Int("Totpc1", "0"),
      Int("Totpc2", "0"),
      Small("Dist", history ? "" : "0"),
      Money("Ext", m),
      Money("ExtLUpch", m),
      Int("MenuNum"),
      Int("MenuOpt"),
      Float("DifRate", history ? "" : "1"),
      Money("Chrg", m),
      Bool("Taxable"),
      Int("UpchMenu", history ? "" : "15"),
      Str("DCWA", 1),
  };
}

// The key of the history lines is (RecNum, Num), as the lines of open tickets.
// RecNum alone would be enough only while the line counter of invl never hands
// a value out twice, and a rebuild or restore of invl starts it again: the
// next ticket's lines would then be refused by the history. With the pair,
// saving one ticket's lines twice still fails on the key, and lines of
// different tickets never collide. The scratch copy takes the same key, or
// the rebuild could not copy such a history into it.
std::vector<IndexSpec> InvlIndexes(const std::string& numIndex) {
  return {Key("RecNum;Num"), NoCase(numIndex, "Num")};
}

// ---- clients ----

std::vector<FieldSpec> PatFields(bool scratch) {
  // The scratch copy is the 37 columns of the rebuild, money defaulting to 0.
  const std::string m = scratch ? "0" : "";
  std::vector<FieldSpec> f = {
      ClientNo("Num"),      Int("Num2", "0"),          Char("LastNames", 20),    Char("FirstName", 10),
      Char("Telephone", 13), Char("Telephone2", 14),   Char("Addr1", 30),        Char("Addr2", 30),
      Money("DollarToDate", m), Date("DateStart"),     Date("LastTrans"),        Char("Id1", 20),
      Char("Id2", 20),      Char("Statement", 1),      Char("Class", 3),         Char("PTable", 3),
      Char("CreditStatus", 1), Char("Box", 1),         Int("ActivityCount"),     Char("StarchCode", 1),
      Money("SalesAmount", m), Int("VoidActivity"),    Money("VoidAmount", m),   Money("CuponAmount", m),
      Money("DiscountAmount", m), Small("DiscountGroup"), Bool("NonTaxable"),    Char("Rute", 5),
      ClientNo("Passports"), Money("DollarQuarter", m), Char("Message1", 80),     Char("Message2", 80),
      Int("PredefMess"),    Money("Balance", m),       Bool("Multiple", "False"), Float("DiscountPerc"),
      Blob("Comments"),
  };
  if (!scratch) f.push_back(Money("CredLimit", "0"));
  return f;
}
std::vector<IndexSpec> PatIndexes() {
  return {Key("Num;Num2"), NoCase("LastNK", "LastNames;FirstName"), NoCase("Pat2K", "Num;Num2")};
}

// ---- journal and day ----

std::vector<FieldSpec> TransFields(bool withRoute) {
  std::vector<FieldSpec> f = {
      Date("Date"),        AutoInc("RecNum"),  Int("InvNum"),       Money("Pay", "0"),   Money("Disc", "0"),
      Money("Credit", "0"), Char("Oper", 2, "0"), ClientNo("Pat"),   Int("Pat2", "0"),    Time("Time"),
      Small("Wsid"),       Small("Shift"),     Small("Discl"),      Money("Tax1", "0"),  Money("Tax2", "0"),
      Money("Cash", "0"),  Money("Card", "0"), Small("CardType", "0"), Char("Type", 2),
  };
  if (withRoute) f.push_back(Char("Route", 10));  // fixed length, as the upgrade adds it
  return f;
}
std::vector<IndexSpec> TransIndexes() { return {Key("Date;RecNum;InvNum")}; }

std::vector<FieldSpec> DayFields() {
  std::vector<FieldSpec> f = {Date("Date")};
  for (const char* n : {"TotSale", "TotDollarIn", "Prepaid", "PayToBal", "Credit", "Disc", "TailorSale", "TailorCashin"})
    f.push_back(Money(n, "0"));
  for (const char* n : {"TaylorCntr", "ReinstInv", "ChgInv"}) f.push_back(Int(n, "0"));
  for (const char* n : {"CupDisc", "Tax1", "Tax2", "Tax3"}) f.push_back(Money(n, "0"));
  f.push_back(Char("Filler", 15, "0"));
  for (const char* n : {"LineUpch", "LineDownc", "CreditCard", "ATM", "Cash", "NonCashCrd"}) f.push_back(Money(n, "0"));
  for (const char* n : {"ItemQty", "Cntrout", "Cliin", "CliOut", "NewCli"}) f.push_back(Int(n, "0"));
  f.push_back(Money("Other", "0"));
  for (int i = 1; i <= 7; ++i) f.push_back(Int("Wsid" + std::to_string(i), "0"));
  f.push_back(Money("RuteSale", "0"));
  f.push_back(Money("CashOut", "0"));
  return f;
}

// ---- system row ----

std::vector<FieldSpec> SystemFields() {
  std::vector<FieldSpec> f = {Date("Today"),      Str("Name", 30),          Str("Add1", 30),
                              Str("Add2", 30),    Str("Add3", 30),          Time("DueHour")};
  for (const char* n : {"DueDays", "NonWorkingDay", "NumTitleLett", "AddBlankLineTop", "AddBlankLineBot", "PrtPortNum",
                        "PrtPortCashRegi", "PrtPortRecipt", "BarCodeType", "PrintBarcode"})
    f.push_back(Small(n));
  f.push_back(Str("BarCodeFisrtLett", 1));
  f.push_back(Str("BarCodeLastLet", 1));
  f.push_back(Small("BarCodeLenght"));
  for (int i = 1; i <= 9; ++i) f.push_back(Str("Inv_Text" + std::to_string(i), 35));
  f.push_back(Float("Tax1"));
  f.push_back(Float("Tax2"));
  f.push_back(Small("AreaCode"));
  f.push_back(Small("FlSearchHist"));
  const std::pair<const char*, int> strings[] = {
      {"AuditInvLookup", 3}, {"InvoiceForm", 2},    {"ForceCovEntry", 3},  {"TagSubrutine", 2},
      {"DailyClosing", 1},   {"RepeateOperator", 3}, {"FormOption", 2},    {"PasswordOptions", 2},
      {"BackupOption", 2},   {"CashDrawer", 1},     {"CashDrKeybOpen", 3}, {"InvoiceLetter", 1},
      {"TagType", 1},        {"CoveyorOption", 1},  {"DisableTax", 3},     {"PrintOtherInvN", 3},
      {"PrintInvOnTop", 3},  {"InvNumSide", 1},     {"StoreName", 10},     {"CreditInvoice", 10}};
  for (const auto& [n, size] : strings) f.push_back(Str(n, size));
  f.push_back(Memo("InvoiceDunnig"));
  return f;
}

std::vector<FieldSpec> PriceTFields() { return {AutoInc("RecNum"), Int("Num"), Char("Title", 15)}; }
std::vector<FieldSpec> PriceLFields() {
  return {Int("Num"),        Int("MenuPosition"),   Char("Description", 15), Float("Price"),
          Float("BasePrice"), Float("TailPrice"),   Float("TailBasePrice"),  Int("Pieces"),
          Int("Pieces2"),    Int("UpchMenu", "50"), Char("ColorMenu", 3),    Char("EnterPrice", 3),
          Small("Class", "0"), Float("DificultyRate", "1"), Char("Taxable", 3), Small("AddDay"),
          Str("DCWA", 1)};
}

std::vector<FieldSpec> AttendFields(bool memory) {
  std::vector<FieldSpec> f = {Str("Employee", 10), Date("Day"), Time("TimeP"), Str("InOut", 1)};
  if (memory) {
    f.push_back(Time("HoursWork"));
    f.push_back(Float("HourWDec"));
    f.push_back(Float("HourWDecT"));
  }
  return f;
}

std::vector<FieldSpec> FormatVFields() {
  std::vector<FieldSpec> f = {AutoInc("KeyF")};
  for (int i = 1; i <= 7; ++i) f.push_back(Money("Dollar" + std::to_string(i)));
  return f;
}

std::vector<TableSpec> Build() {
  std::vector<TableSpec> c;

  // Tickets and history. inv and hist, invl and histl have the same columns
  // in the same order with the same types: rows go between them by position.
  c.push_back(T("inv", InvFields(false), InvIndexes()));
  c.push_back(T("hist", InvFields(true), InvIndexes()));
  c.push_back(T("invl", InvlFields(false), InvlIndexes("Num")));
  c.push_back(T("histl", InvlFields(true), InvlIndexes("NumK")));
  c.push_back(T("inv2", Without(InvFields(false), "DCWA"), InvIndexes()));
  c.push_back(T("Hist2", Without(InvFields(true), "DCWA"), InvIndexes()));
  c.push_back(T("invl2", Without(InvlFields(false), "DCWA"), InvlIndexes("Num")));
  c.push_back(T("histl2", Without(InvlFields(true), "DCWA"), InvlIndexes("NumK")));

  // Clients. The client pair (Num, Num2) is unique in each of these tables.
  c.push_back(T("pat", PatFields(false), PatIndexes()));
  c.push_back(T("pat2", PatFields(true), PatIndexes()));
  c.push_back(T("EmailCli", {ClientNo("Num"), Int("Num2", "0"), Str("Email", 50), Str("Flag1", 50), Str("Flag2", 1), Int("FlagN")},
                {Key("Num;Num2", false)}));
  c.push_back(T("Birthday", {ClientNo("Num"), Int("Num2"), Small("BMonth"), Small("BDay")}, {Key("Num;Num2", false)}));
  c.push_back(T("PatCC",
                {ClientNo("Num"), Int("Num2"), Str("FirstName", 20), Str("LastName", 20), Str("Address", 50), Str("City", 20),
                 Str("State", 10), Str("Zip", 15), Str("Country", 15), Str("Phone", 15), Str("Email", 30),
                 Str("Description", 10), Str("CardNum", 50), Str("CardNum2", 50), Small("ExpMonth"), Small("ExpYear"),
                 Money("Chrg1"), Money("Chrg2"), Str("Currency", 15), Str("SigOnFile", 1)},
                {Key("Num;Num2", false)}));
  c.push_back(T("Zip", {Str("Zip", 15), Str("City", 35), Str("State", 25), Str("StateInit", 3)}));

  // Journal, day row, promised pieces, shifts, log.
  c.push_back(T("trans", TransFields(true), TransIndexes()));
  c.push_back(T("Trans2", TransFields(false), TransIndexes()));
  c.push_back(T("TransNI", TransFields(false), TransIndexes()));
  c.push_back(T("day", DayFields(), {Key("Date")}));
  c.push_back(T("day2", DayFields(), {Key("Date")}));
  c.push_back(T("week", DayFields(), {Key("Date")}));
  {
    std::vector<FieldSpec> f = {Date("DDate")};
    for (int i = 1; i <= 10; ++i) f.push_back(Int("Pices" + std::to_string(i)));
    f.push_back(Int("Totalpc", "0"));
    f.push_back(Char("DateAlfa1", 5));
    c.push_back(T("countpc", f));
  }
  c.push_back(T("Shift", {AutoInc("RecNum"), Small("Number")}));
  // Detail: the text of an SQL console statement (LogCode "Q"); older
  // folders get the column when the console first runs.
  c.push_back(T("Log", {Date("Date"), Time("Time"), Str("Oper", 2), Str("LogCode", 1), Int("Wsid"), Int("Shift"),
                        Str("Filler", 1), F("Detail", kdb::ftMemo)}));

  // System row and numbering.
  c.push_back(T("system", SystemFields(), {Key("Today", false)}));
  c.push_back(T("SysNum", {Int("ClientNum"), Int("InvNum"), Str("InvNumA", 1)}));
  c.push_back(T("SysINum", {AutoInc("Recnum"), Str("InvLetter", 1), Int("InvNum")}, {Key("Recnum", false)}));
  // Num is a 16-bit counter: numbering refuses to go past 32767 (numbering.h).
  c.push_back(T("InvNumF6", {Str("Alf", 3), Small("Num")}));
  c.push_back(T("Balance", {Str("Description", 15), Str("BalanceBrand", 2), Float("MinimumWeight"),
                            Float("MinimumAmount"), Float("AmntPerWeight1"), Float("AmntPerWeight2"),
                            Float("AmntPerWeight3"), Str("Round", 1), Int("BoudtRate"), Small("StopBit"),
                            Str("Parity", 10), Small("Com"), Bool("IgnoreMini"), Str("RoundUpDw", 2),
                            Str("FlagA", 10), Int("FlagN")}));
  // The shop's own drawer kick: ESC and the first characters of Str1..Str4.
  c.push_back(T("CashDrwCode", {Str("CashdrwName", 10), Char("Str1", 4), Char("Str2", 4), Char("Str3", 4),
                                Char("Str4", 4), Char("Str5", 1), Char("Str6", 1), Char("Str7", 1),
                                Char("Str8", 10)}));

  // Price menus, departments, operators.
  c.push_back(T("PriceT", PriceTFields(), {Key("RecNum"), NoCase("NumK", "Num")}));
  c.push_back(T("PriceL", PriceLFields(), {Key("Num;MenuPosition")}));
  // The scratch menu keeps the index name of PriceT, so a copied menu is
  // found the same way in both.
  c.push_back(T("PriceT2", PriceTFields(), {Key("RecNum"), NoCase("NumK", "Num")}));
  c.push_back(T("PriceL2", PriceLFields(), {Key("Num;MenuPosition")}));
  c.push_back(T("Department", {Small("Num"), Char("Name", 15), Small("Pieces")}, {Key("Num", false)}));
  {
    std::vector<FieldSpec> f = {AutoInc("Key")};
    for (int i = 1; i <= 10; ++i) f.push_back(Str("Clasif" + std::to_string(i), 10));
    c.push_back(T("Clasif", f, {Key("Key", false)}));
  }
  c.push_back(T("PriceDTax", {Int("Num"), Bool("Tax1"), Bool("Tax2"), Bool("Tax3"), Bool("Tax4")}));
  // Read in Code order. Password holds a salted hash string (operators.h),
  // 128 wide; older data folders had 9 and are widened at start-up.
  c.push_back(T("Oper", {Str("Code", 2), Str("Password", 128), Int("Number")}, {Plain("Code", "Code")}));
  c.push_back(T("Loyalty", {Float("MaxDisc"), Float("RegDisc"), Float("MinDisc"), Int("MaxPcs"), Int("RegPcs"),
                            Int("MinPcs"), Str("Flags", 100)}));
  c.push_back(T("Discount", {AutoInc("Key"), Str("Desc", 12)}, {Key("Key", false)}));

  // Garments and conveyor. Tag.LotNum is a SMALLINT, as the tag layout has
  // it; the old statement that added it named no type (and no TABLE), so it
  // could never have run, and the created column is the only declaration.
  c.push_back(T("Tag", {AutoInc("RecNum"), Int("InvNum"), Int("TagNum", "0"), Str("Color", 1), Int("NumP"), Date("Date"),
                        Small("LotNum")},
                {Key("RecNum", false), Plain("InvNum", "InvNum"), Plain("TagNum", "TagNum"),
                 Plain("ColorTag", "Color;TagNum")}));
  c.push_back(T("LotNum", {Int("Num1"), Int("Num2"), Str("Col1", 5), Str("Col2", 5), Int("From1"), Int("From2")}));
  // The next lot the lot form proposes (its first row): colour, lot number and
  // next free position of the last lot posted.
  c.push_back(T("LotDef", {Int("WSIDL"), Str("ColorL", 5), Small("NumL"), Small("StartL"), Date("DateL")}));
  // Slot codes are 5 characters; one form declares 10. The column is made 10
  // wide so that every declaration fits.
  c.push_back(T("Conv", {Str("Num", 10), Int("InvNum"), Date("Date"), Time("Time"), Str("Oper", 2)},
                {Key("Num", false), NoCase("InvNumK", "InvNum")}));
  c.push_back(T("ConvVw", {Date("Date"), ClientNo("Pat"), Int("Pat2"), Str("Oper", 2), Time("Time"), Int("Wsid"), Int("Shift"),
                           Str("Filler", 10), Str("Filler2", 10)}));
  c.push_back(T("pcProduc",
                {Int("Num"), Str("Desc", 60), ClientNo("Cli"), Int("Cli2"), Int("InvNum"), Int("Menu"), Int("Opt"), Float("Dif"),
                 Small("Dep"), Money("Price"), Money("PricePO"), Money("PriceB"), Date("Date"), Time("Time"), Int("Wsid"),
                 Str("Proc", 2), Date("DateCL"), Time("TimeCL"), Int("RFID"), Money("Upchrg"), Small("UpchrCd1"),
                 Small("UpchrCd2"), Str("TypeProc", 10)},
                {Plain("InvNum", "InvNum")}));

  // RepName holds template names of up to 12 characters and more: 20 (an
  // upgrade widens older tables, keeping their rows).
  c.push_back(T("ReportFile", {Str("RepName", 20), Blob("Report"), Str("Description", 20)}, {Key("RepName", false)}));
  // The password is 20 wide everywhere (a declaration of 15 would cut it).
  c.push_back(T("EmailConf", {Str("Subject", 30), Str("Host", 30), Str("From", 50), Str("UserName", 50),
                              Str("Password", 20), Str("Filler1", 10), Str("Filler2", 10), Int("FillerN")}));

  // Routes and accounts.
  c.push_back(T("Route", {Int("Num"), Str("Name", 20), Str("Description", 10), Small("Monday"), Small("Tueday"),
                          Small("Wenday"), Small("Thurday"), Small("Friday"), Small("Saturday"), Small("Sunday"),
                          Str("Weekdays", 10), Time("Time1"), Time("Time2")}));
  {
    std::vector<FieldSpec> f = {ClientNo("ClientNum"), Int("ClientNum2"), Int("Num"), Float("Order"), Str("ClientName", 20),
                                Str("Address1", 15), Str("Address2", 15), Str("City", 10), Str("Zip", 10),
                                Str("Telephone1", 15), Str("Telephone2", 10), Str("Comments", 25), Str("MapStr", 10),
                                Blob("MapBlob"), Float("MapNum"), Str("Delivered", 1), Time("DeliveryTime1"),
                                Time("DeliveryTime2")};
    for (const char* d : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
      f.push_back(Str(d, 1));
    f.push_back(Date("VisitDay"));
    f.push_back(Str("Flag1", 10));
    f.push_back(Int("AutoIncV"));
    c.push_back(T("RouteCl", f, {Plain("Num", "Num"), Plain("ClientK", "ClientNum;ClientNum2")}));
  }
  c.push_back(T("RouteDeliv", {Str("Checked", 10), ClientNo("ClientNum"), Int("Flag1n"), Int("Route"), Int("ClientNum2"),
                               Date("DateIn"), Date("DateOut"), Int("Dow"), Int("OrderOnRoute"), Int("OrderOnDeliv"),
                               Str("Hold", 1), Str("Flag1a", 10), Str("Filler", 10), Str("Partial", 10)}));
  c.push_back(T("ARLi", {ClientNo("Client"), Int("InvNum"), Int("Num"), Date("Date"), Money("Total"), Str("Dept", 3),
                         Small("Dept2"), Str("Route", 4), Int("Toti"), Int("RecNumT"), Str("Filler1", 4),
                         Str("Selected", 1)},
                {Plain("Client", "Client")}));
  c.push_back(T("ArInvNum", {ClientNo("ARClient"), Small("ARClient2"), Int("InvNum"), Str("Department", 1), Str("Select", 4),
                             Str("FillerStr", 10), Money("FillerDoll")},
                {Plain("ARClient", "ARClient")}));
  c.push_back(T("Cond", {Int("CondNum"), Date("Date"), Date("DateInv"), Int("InvNum"), Money("Total"), Str("Depart", 4),
                         Str("Filler", 10), Int("Filler2"), Money("Filler3"), ClientNo("Company")}));

  // Cards: the stored field name has a blank in it and is spelled so.
  c.push_back(T("CCMrchnt", {Str("LoginId", 20), Str("MerchantEmail", 25), Str("AuthorizedReferrer", 25),
                             Str("Currency", 10), Str("Athorization Code", 25)}));

  // Time clock and pieces.
  c.push_back(T("Attend", AttendFields(false)));
  // Pass holds a salted hash string (time_clock.h), 128 wide; older data
  // folders had 10 and are widened when the clock opens.
  c.push_back(T("Employee", {Str("Employee", 10), Str("Pass", 128), Str("Name", 35)}, {Key("Employee", false)}));
  c.push_back(T("PressPcs", {Date("Date"), Time("Time"), Str("Employee", 10), Int("Pieces"), Str("Group1", 10),
                             Str("Group2", 10), Int("Filler1"), Str("Filler2", 10), Float("Dif")},
                {Plain("Date", "Date")}));

  // Other shared tables.
  // The help texts are formatted text; the engine keeps formatted and plain
  // memos alike, so the column is a memo.
  c.push_back(T("Help", {AutoInc("Num"), Memo("Text")}, {Key("Num", false)}));
  {
    std::vector<FieldSpec> f = {AutoInc("keyf"), Str("Operator", 2)};
    for (const char* n : {"Petty", "Check1", "Check2", "ATM1", "ATM2", "CCa1", "CCa2", "CCB1", "CCB2", "CCc1", "CCc2",
                          "CCd1", "CCd2"})
      f.push_back(Money(n));
    c.push_back(T("Checks", f, {Key("keyf", false), Plain("OperatorK", "Operator")}));
  }
  c.push_back(T("cash", {Str("Operator", 2), Int("Qty"), Money("Description"), AutoInc("Keyf")},
                {Key("Keyf", false), Plain("Operator", "Operator")}));
  c.push_back(T("FormatV", FormatVFields(), {Key("KeyF", false)}));
  // The card dialog's log: one row per approved charge of the SOAP gateway.
  c.push_back(T("CCLog",
                {AutoInc("RecNumCC"), Money("Amnt"), Money("AmntA"), Date("Date"), Time("Time"), Str("AuthNum", 20),
                 Str("RefNum", 20), Int("InvNum"), Str("ProcessData", 90), Str("AcqRefData", 20), Str("Responce", 10),
                 Str("Card", 6), Str("CardType", 5), Small("WSID"), Str("Oper", 4), F("Login", kdb::ftDateTime),
                 F("Logout", kdb::ftDateTime), Str("FillerS1", 15), Int("FillerI1"), Str("Flag1", 1), Str("Flag2", 1)},
                {Key("RecNumCC", false)}));
  // Paid-outs taken from the drawer (no key), and the one current count
  // of cheque and card vouchers of the drawer count.
  c.push_back(T("CashOut", {Date("Date"), Time("Time"), Small("Wsid"), Int("Shift"), Str("Oper", 3),
                            Str("Description", 25), Money("Amount"), Str("Type", 2), Str("Type2", 2), Int("TypeI")}));
  c.push_back(T("CountCC", {Money("TotalP"), Small("PayW")}));
  // ChageiInv is opened by the repair form only and no form declares a field
  // of it, so there is no layout to create; it stays out of the catalogue.

  // ---- "Memory" ----
  // The tickets kept for tag printing: the 32 columns of inv.
  c.push_back(T("inv", InvFields(false), InvIndexes(), Store::Memory));
  // One ticket's lines for the ticket summary, filled with "select * from
  // invl": it takes every column of invl, DCWA included, so the copy is
  // positional. Its statements name it "invlmem2", and so does the table.
  c.push_back(T("invlmem2", InvlFields(false), {Key("RecNum;Num"), NoCase("NumMnD", "Num;MenuNum;Dist")}, Store::Memory));
  // The empty, never opened table the line grid shows while no ticket is open.
  c.push_back(T("invl", InvlFields(false), {Key("RecNum"), NoCase("Num", "Num")}, Store::Memory));
  // One row per client pair: a class is a family member's own.
  c.push_back(T("AVGP", {ClientNo("pat"), Int("pat2", "0"), Float("avgt")}, {}, Store::Memory));
  c.push_back(T("AltMsg", {AutoInc("Num"), Str("Desc", 60)}, {Key("Num", false)}, Store::Memory));
  c.push_back(T("Attend", AttendFields(true), {}, Store::Memory));
  for (const char* n : {"Totpcbyemp", "Totpcbyemp2", "Totpcbyemp3", "Totpcbyemp4"})
    c.push_back(T(n, {Date("Date"), Int("TotPc")}, {}, Store::Memory));
  c.push_back(T("FormatV", FormatVFields(), {Key("KeyF", false)}, Store::Memory));

  // Statements' work tables: whole journal rows are copied into them, so
  // they take the journal's columns in its order (the period's rows in
  // TraSt, the later ones in TraSt2).
  c.push_back(T("TraSt", TransFields(true), {Key("Date;RecNum;InvNum"), Plain("Pat", "Pat;Pat2")}));
  c.push_back(T("TraSt2", TransFields(true), {Key("Date;RecNum;InvNum"), Plain("Pat", "Pat;Pat2")}));
  // Accounts receivable: the invoice being made (ARmde), the invoices
  // issued (Arinv, the same columns: rows go across by position) and the
  // last number issued (ARnum).
  {
    std::vector<FieldSpec> f = {Str("Operador", 2),     Date("FechaFactura"), ClientNo("NumCliente"),
                                Str("Nombre Cliente", 40), Date("FechaHasta"), Str("Dept", 1),
                                Str("AtencionA", 40),   Str("Titulo", 40),    Int("NumFact"),
                                Str("ComentFecha", 40), Str("ComentDepart", 40), Small("PorcDesc"),
                                Str("Dir1", 30),        Str("Dir2", 30),      Str("Dir3", 30),
                                Str("Dir4", 30),        Money("Total"),       Money("Paid"),
                                Date("PaidDate"),       Money("Discount"),    Money("Tax1"),
                                Money("Tax2"),          Str("Rute", 4),       Small("Shift"),
                                Small("Wsid"),          Str("PoNum", 10),     Str("PmtTerm", 1),
                                Money("FillerDollar"),  Str("FillerStr", 10)};
    c.push_back(T("ARmde", f));
    c.push_back(T("Arinv", f, {Plain("NumFact", "NumFact")}));
  }
  c.push_back(T("ARnum", {Int("Invnum")}));
  c.push_back(T("EMailMsgs", {Str("MsgName", 10), Memo("Message")}));
  // The AR invoice form's open-invoice list as last computed.
  c.push_back(T("MemTable", {Str("Select", 4), Int("InvNum"), Date("InvDate"), Str("Department", 1),
                             Str("Description", 40), Money("Total"), Money("Tax"), Money("Paid"), Money("gTotal")},
                {}, Store::Memory));
  // Garment tracking: the vouchers' log (which tickets a voucher took out
  // and what it moved on the day row), the pick-up photos by ticket, the log
  // of conveyor slots whose ticket was replaced, the counter of permanent
  // piece codes and the tickets counted on the floor.
  c.push_back(T("voucherlog", {Int("VoucherNum"), Int("InvNum"), Money("TotalVoucher"), Money("NetToalVoucher"),
                               Date("Date"), Int("PcOut"), Int("CliOut")},
                {Plain("VoucherNum", "VoucherNum")}));
  c.push_back(T("Pickupphoto", {Int("InvNum"), Blob("Photo")}, {Plain("InvNum", "InvNum")}));
  c.push_back(T("ConvOverw", {F("Date", kdb::ftDateTime), Int("InvNum"), Str("Oper", 2)}));
  c.push_back(T("BarCodeCntr", {Int("Num")}));
  c.push_back(T("BarInv", {Int("Num")}));
  // The route form's copy of one route's stops, for renumbering them: the
  // stop table's columns in its order, its last one counting the copied
  // rows 1, 2, 3 ... (emptying the table restarts the count).
  {
    std::vector<FieldSpec> f;
    for (const TableSpec& t : c)
      if (t.name == "RouteCl") f = t.fields;
    f.back() = AutoInc("AutoIncV");
    c.push_back(T("RouteClO", f, {}, Store::Memory));
  }
  // The report explorer's folders and the templates filed in them. The
  // templates' text stays in ReportFile, where the printing forms load it by
  // name; an item names its template (Name = RepName) and the folder it is
  // filed in, so nothing is kept twice. A template with no item sits at the
  // top. Template is left empty: the layout is the text in ReportFile.
  c.push_back(T("rbFolder", {AutoInc("FolderId"), Str("Name", 60), Int("ParentId", "0")}, {Key("FolderId", false)}));
  c.push_back(T("rbItem", {AutoInc("ItemId"), Int("FolderId", "0"), Str("Name", 60), Int("Size", "0"), Small("ItemType", "1"),
                           F("Modified", kdb::ftDateTime), F("Deleted", kdb::ftDateTime), Blob("Template")},
                {Key("ItemId", false), NoCase("NameK", "Name")}));
  // Hotel accounts: the hotel departments (a number the counter files in
  // the ticket's Route, its name and its monthly piece limit) and the last
  // voucher number issued.
  c.push_back(T("HDepartment", {Small("Num"), Str("Department", 20), Str("DeptA", 10), Int("DeptN")},
                {Plain("Num", "Num")}));
  c.push_back(T("CondNum", {Int("ConduceNum")}));
  return c;
}

}  // namespace

const FieldSpec* TableSpec::Field(const std::string& n) const {
  for (const FieldSpec& f : fields)
    if (SameNoCase(f.name, n)) return &f;
  return nullptr;
}

const IndexSpec* TableSpec::Primary() const {
  for (const IndexSpec& i : indexes)
    if (i.primary) return &i;
  return nullptr;
}

const std::vector<TableSpec>& Catalogue() {
  static const std::vector<TableSpec> catalogue = Build();
  return catalogue;
}

const TableSpec* FindTable(const std::string& name, Store store) {
  for (const TableSpec& t : Catalogue())
    if (t.store == store && SameNoCase(t.name, name)) return &t;
  return nullptr;
}

const TableSpec& TableOf(const std::string& name, Store store) {
  if (const TableSpec* t = FindTable(name, store)) return *t;
  throw std::out_of_range("No table '" + name + "' in the catalogue" + (store == Store::Memory ? " (Memory)" : ""));
}

std::string DatabaseNameOf(Store store, const std::string& dataDatabase) {
  return store == Store::Memory ? std::string("Memory") : dataDatabase;
}

void DefineTable(const TableSpec& spec, kdb::TKDBTable& table) {
  table.FieldDefs().Clear();
  table.IndexDefs().Clear();
  for (const FieldSpec& f : spec.fields) table.FieldDefs().Add(f.name, f.type, f.size, f.required, f.def);
  for (const IndexSpec& i : spec.indexes) {
    kdb::TIndexOptions options = 0;
    if (i.primary) options |= kdb::SetOf(kdb::ixPrimary);
    if (i.unique) options |= kdb::SetOf(kdb::ixUnique);
    if (i.noCase) options |= kdb::SetOf(kdb::ixCaseInsensitive);
    table.IndexDefs().Add(i.name, i.fields, options, {}, i.compressed ? kdb::icFull : kdb::icNone);
  }
}

void CreateTableFrom(const TableSpec& spec, kdb::TKDBTable& table) {
  DefineTable(spec, table);
  table.CreateTable();
}

void CopyRowByPosition(kdb::TKDBTable& from, kdb::TKDBTable& to) {
  const int n = from.FieldCount();
  if (to.FieldCount() != n)
    throw std::invalid_argument("Positional copy: " + std::to_string(n) + " fields into " +
                                std::to_string(to.FieldCount()));
  for (int i = 0; i < n; ++i) {
    const kdb::TField& a = *from.Fields()[i];
    const kdb::TField& b = *to.Fields()[i];
    if (a.DataType() != b.DataType() || a.Size() != b.Size())
      throw std::invalid_argument("Positional copy: field " + std::to_string(i + 1) + " (" + a.FieldName() +
                                  ") differs in type or size from " + b.FieldName());
  }
  to.Append();
  try {
    for (int i = 0; i < n; ++i) to.Fields()[i]->Assign(*from.Fields()[i]);
    to.Post();
  } catch (...) {
    to.Cancel();
    throw;
  }
}

}  // namespace app
