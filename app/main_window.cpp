#include "app/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <iostream>
#include <stdexcept>

#include "app/data_folder_host.h"
#include "app/drawer_report.h"
#include "app/form_helpers.h"
#include "app/main_shell.h"
#include "app/raw_printing.h"
#include "app/schema.h"
#include "app/shared.h"
#include "app/trim.h"
#include "platform/devices/spooler.h"
#include "platform/report/report.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"

namespace app {

namespace {

int WeekDayToday() {  // 0 = Sunday
  const auto days = std::chrono::floor<std::chrono::days>(ui::App().clock().Now());
  return int(std::chrono::weekday(std::chrono::sys_days(days.time_since_epoch())).c_encoding());
}

}  // namespace

std::string LongTimeText(int hour, int minute, int second) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", hour, minute, second);
  return buf;
}

std::vector<std::string> DueTimeItems() {
  std::vector<std::string> items;
  for (const auto& [h, m] : std::initializer_list<std::pair<int, int>>{
           {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {16, 30}, {17, 0}, {17, 30},
           {18, 0}, {19, 0}, {20, 0}, {21, 0}})
    items.push_back(LongTimeText(h, m, 0));
  return items;
}

ReceiptChoice ChooseReceiptTemplate(const std::string& invoiceForm, const std::string& add3,
                                    const std::string& invText1, int addBlankLineTop, bool english) {
  ReceiptChoice c;
  const std::string type = TrimRight(invoiceForm);
  if (type == "X") {
    c.TemplateName = add3.find("**") != std::string::npos ? "Eposx2" : "eposx";
  } else if (type == "A") {
    c.TreatAsT = true;
  } else if (type == "I") {
    c.TemplateName = english ? "Einv40TMi" : "inv40TMi";
  } else if (type == "Z") {
    c.TemplateName = english ? "Ezebra" : "zebra";
    c.Picture = "logoprt.bmp";
    c.PaperHeight = 5.625;
  } else if (type == "L") {
    const auto dots = invText1.find("...", 1);
    c.TemplateName = dots != std::string::npos ? "Lazer_5/16" : english ? "ELazer" : "Lazer";
    if (addBlankLineTop != 0) c.LeftMargin = addBlankLineTop / 10.0;
  }
  return c;
}

kdb::TKDBTable* TPosF::NewTable(const std::string& name, const std::string& table, bool memory, bool working) {
  auto* t = new kdb::TKDBTable(parts_.get());
  t->SetName(name);
  t->SetSessionName("KDBSession1_1");
  t->SetDatabaseName(memory ? "Memory" : "vovovovav");
  t->SetTableName(table);
  if (working && !memory) working_.push_back(t);
  return t;
}

kdb::TKDBQuery* TPosF::NewQuery(const std::string& name) {
  auto* q = new kdb::TKDBQuery(parts_.get());
  q->SetName(name);
  q->SetSessionName("KDBSession1_1");
  q->SetDatabaseName("vovovovav");
  return q;
}

TPosF::TPosF(TDM1* dm) : ui::Form("TPosF", "PosF"), DM(dm) {
  parts_ = std::make_unique<kdb::TComponent>(nullptr);
  wwTBLInv = NewTable("wwTBLInv", "Inv.dat");
  wwTblInvL = NewTable("wwTblInvL", "InvL.dat");
  wwtblinvlm = NewTable("wwtblinvlm", "invl", true);
  TblinvH = NewTable("TblinvH", "inv", true);
  wwTBLPat = NewTable("wwTBLPat", "Pat.dat");
  wwTblPatL = NewTable("wwTblPatL", "Pat.dat");
  TblPatxLast = NewTable("TblPatxLast", "pat");
  wwTblInvbyCL = NewTable("wwTblInvbyCL", "Inv.dat");
  wwTblHist = NewTable("wwTblHist", "Hist");
  wwTblHistL = NewTable("wwTblHistL", "HistL.dat");
  wwTblSys = NewTable("wwTblSys", "system.dat");
  TblSysRB = NewTable("TblSysRB", "system.DAT");
  TblMemSys = NewTable("TblMemSys", "system");
  wwTblDay = NewTable("wwTblDay", "day.dat");
  wwTblinvRB = NewTable("wwTblinvRB", "Inv.dat");
  wwTblinvlRB = NewTable("wwTblinvlRB", "InvL.dat");
  wwTblinvl2 = NewTable("wwTblinvl2", "InvL.dat");
  wwTblCargA = NewTable("wwTblCargA", "PriceL.dat");
  TblpriceT = NewTable("TblpriceT", "PriceT");
  TblPriceL = NewTable("TblPriceL", "PriceL.dat");
  TblReports = NewTable("TblReports", "ReportFile.DAT");
  TblPcProduc = NewTable("TblPcProduc", "pcProduc");
  TblLotNum = NewTable("TblLotNum", "LotNum");
  TblRD = NewTable("TblRD", "RouteDeliv");
  TblBirthday = NewTable("TblBirthday", "Birthday");
  TblTrans = NewTable("TblTrans", "trans");
  TblDebug = NewTable("TblDebug", "Attend");
  TblMailEcli = NewTable("TblMailEcli", "EmailCli");
  TblAvgP = NewTable("TblAvgP", "AVGP", true);
  kdb::TDataSource* countpcSource = nullptr;
  if (DM) {
    dmOper = DM->TblOper;
    dmDepartment = DM->TblDept;
    dmLoyalty = DM->TblLoyalty;
    dmCountpc = DM->wwTblCntpc;
    countpcSource = DM->wwDSCntPc;
  } else {
    dmOper = NewTable("dmOper", "Oper", false, false);
    dmDepartment = NewTable("dmDepartment", "Department", false, false);
    dmLoyalty = NewTable("dmLoyalty", "Loyalty", false, false);
    dmCountpc = NewTable("dmCountpc", "countpc", false, false);
    // The chart's total, as the data module calculates it.
    dmCountpc->AddField("TotalpcC", kdb::ftInteger, 0, kdb::fkCalculated);
    dmCountpc->OnCalcFields = [](kdb::TDataSet& ds) {
      int total = 0;
      for (int n = 1; n <= 10; ++n) total += ds.FieldByName("Pices" + std::to_string(n)).AsInteger();
      ds.FieldByName("TotalpcC").SetAsInteger(total);
    };
    countpcSource = new kdb::TDataSource(parts_.get());
    countpcSource->SetDataSet(dmCountpc);
  }
  for (kdb::TKDBTable* t : {TblSysRB, wwTblinvRB, wwTblinvlRB, wwTblinvl2, wwTblCargA, TblPriceL, TblPatxLast})
    t->SetReadOnly(true);
  wwTblInvL->SetIndexFieldNames("Num");
  wwTblPatL->SetIndexName("LastNK");
  TblPatxLast->SetIndexFieldNames("LastNames;FirstName");
  wwTblInvbyCL->SetIndexName("Patk");
  wwTblHistL->SetIndexName("NumK");
  TblMailEcli->SetIndexFieldNames("Num;Num2");

  kdb::TKDBQuery** queries[] = {&wwQuery1,   &QPricet,     &wwQuery1a,   &wwQuery1a3,   &wwQuery3,    &wwSumQuery,
                                &wwSumQuery1, &QPromo,      &QSumTax1,    &SumQueryPO,   &Q_T1_T2,     &Qinvlsize,
                                &SumTotbyCL,  &wwKDBQuery1, &KDBQuery1,   &wwKDBQuery2,  &QdelInvlnull, &QDelconvvw,
                                &QDelinv,     &QDelAvgP,    &QInsAvgP,    &QinsAvg2,     &QinsAvg3,    &QDelClass,
                                &DebugSQL};
  const char* queryNames[] = {"wwQuery1",    "QPricet",   "wwQuery1a",   "wwQuery1a3",   "wwQuery3",   "wwSumQuery",
                              "wwSumQuery1", "QPromo",    "QSumTax1",    "SumQueryPO",   "Q_T1_T2",    "Qinvlsize",
                              "SumTotbyCL",  "wwKDBQuery1", "KDBQuery1", "wwKDBQuery2",  "QdelInvlnull", "QDelconvvw",
                              "QDelinv",     "QDelAvgP",  "QInsAvgP",    "QinsAvg2",     "QinsAvg3",   "QDelClass",
                              "DebugSQL"};
  for (std::size_t i = 0; i < std::size(queries); ++i) *queries[i] = NewQuery(queryNames[i]);
  wwQuery3->SetSQL({"select Description, menuposition,addday", "from PriceL", "where (Num = 51) and Description >'.'",
                    "order by Menuposition"});

  auto source = [this](kdb::TDataSet* ds) {
    auto* s = new kdb::TDataSource(parts_.get());
    s->SetDataSet(ds);
    return s;
  };
  wwDSInv = source(wwTBLInv);
  wwDataSource2 = source(wwTBLInv);
  wwDSInvL = source(wwTblInvL);
  DSinvh = source(TblinvH);
  wwDSPat = source(wwTBLPat);
  DSDay = source(wwTblDay);
  DSPriceT = source(TblpriceT);
  DSPriceL = source(wwQuery3);
  wwTblInvL->SetMasterSource(wwDSInv);
  wwTblInvL->SetMasterFields("Num");
  wwTblInvbyCL->SetMasterSource(wwDSPat);
  wwTblInvbyCL->SetMasterFields("Num;Num2");
  TblPriceL->SetIndexFieldNames("Num");
  TblPriceL->SetMasterSource(DSPriceT);
  TblPriceL->SetMasterFields("Num");

  // ---- the screen: 1024x768, large targets for fingers ----
  Caption = "KalvoPro";
  SetBounds(0, 0, 1024, 740);
  Menu = &MainMenu1;
  Hints1.Checked = true;
  Hints1.OnClick = [this](ui::Component* s) { Hints1Click(s); };

  PanelTop.SetBounds(0, 0, 1024, 84);
  PanelTop.BevelOuter = ui::Bevel::None;
  struct Field {
    ui::Label* label;
    ui::Control* edit;
    int left, width;
  } fields[] = {{&Label2, &wwDBEOperator, 8, 70},   {&Label4, &wwDBECliNum, 86, 150},
                {nullptr, &EdPatName, 244, 250},    {&Label3, &wwDBEInvNum, 502, 120},
                {&Label5, &wwDbdatet, 630, 200},    {nullptr, &wwDBComboBox2, 838, 176}};
  for (const Field& f : fields) {
    if (f.label) {
      f.label->SetBounds(f.left, 6, f.width, 20);
      f.label->Font.Size = 11;
    }
    f.edit->SetBounds(f.left, 30, f.width, 44);
    f.edit->Font.Size = 18;
  }
  wwDBEOperator.SetDataSource(wwDSInv);
  wwDBEOperator.SetDataField("Oper");
  wwDBEOperator.CharCase = ui::CharCase::Upper;
  wwDBEOperator.Color = ui::clYellow;
  wwDBECliNum.SetDataSource(wwDSInv);
  wwDBECliNum.SetDataField("Pat");
  EdPatName.SetDataSource(wwDSInv);
  EdPatName.SetDataField("PatName");
  LabDep.SetBounds(244, 6, 250, 20);
  LabDep.Font.Size = 11;
  wwDBEInvNum.SetDataSource(wwDSInv);
  wwDBEInvNum.SetDataField("Num");
  wwDBComboBox2.SetDataSource(wwDSInv);
  wwDBComboBox2.SetDataField("Timeout");
  wwDBComboBox2.Style = ui::ComboStyle::DropDownList;

  // Between tickets the operator buttons stand in a square of their own over
  // the pads and the tabs, which are idle then, so they never cover the
  // client buttons of the left strip.
  PanelOper.SetBounds(380, 176, 321, 321);
  PanelOper.Caption = "Escoje Operador";
  auto& operTitle = PanelOper.Add<ui::Label>("LabEscojeOper", "Escoje Operador");
  operTitle.SetBounds(6, 2, 300, 18);
  operTitle.Font.Bold = true;
  for (int i = 0; i < 15; ++i) {
    auto& b = PanelOper.Add<ui::SpeedButton>("TBOperb" + std::to_string(i + 1), "");
    b.SetBounds(3 + (i % 3) * 106, 22 + (i / 3) * 59, 103, 57);
    b.Font.Size = 14;
    b.Font.Bold = true;
    TBOperb[std::size_t(i)] = &b;
  }
  PanelCat.SetBounds(100, 88, 924, 64);
  PanelCat.BevelOuter = ui::Bevel::None;
  const char* cats[] = {"TM1", "TM2", "TM3", "TM4", "TM5", "TM6", "TM7", "TM8", "TM9", "TM0", "TM11"};
  for (int i = 0; i < 11; ++i) {
    auto& b = PanelCat.Add<ui::SpeedButton>(cats[i], "");
    b.SetBounds(i * 84, 2, 82, 60);
    b.Font.Size = 10;
    b.Font.Bold = true;
    TMButtons[std::size_t(i)] = &b;
  }
  wwDBGrid1.SetBounds(100, 158, 600, 330);
  wwDBGrid1.DefaultRowHeight = 30;
  wwDBGrid1.Font.Size = 13;
  wwDBGrid1.Options = ui::dgEditing | ui::dgTitles | ui::dgTabs | ui::dgShowFooter;
  wwDBGrid1.AddColumn("Numi", "Cnt", 60);
  wwDBGrid1.AddColumn("Desc", "Descripcion", 330);
  wwDBGrid1.AddColumn("Chrg", "Precio", 90).DisplayFormat = "#,##0.00";
  wwDBGrid1.AddColumn("ExtCalc", "Total", 100).DisplayFormat = "#,##0.00";
  wwDBGrid1.SetDataSource(wwDSInvL);
  wwDBGrid1.ShowHint = true;
  wwDBGrid1.Hint = "Lineas de la factura: toque una linea para cambiar la cantidad o el precio, F4 la borra.";
  wwDBGrid3.SetBounds(100, 494, 600, 150);
  wwDBGrid3.DefaultRowHeight = 26;
  wwDBGrid3.Font.Size = 11;
  wwDBGrid3.Options = ui::dgTitles;
  wwDBGrid3.ReadOnly = true;
  wwDBGrid3.AddColumn("Num", "Factura", 90);
  wwDBGrid3.AddColumn("Date", "Fecha", 110);
  wwDBGrid3.AddColumn("Ddate", "Entrega", 110);
  wwDBGrid3.AddColumn("Toti", "Piezas", 70);
  wwDBGrid3.AddColumn("Total", "Total", 100).DisplayFormat = "#,##0.00";
  // The client table stands on some row even when no client was chosen:
  // the grid is given its tickets only while the ticket has a client.
  invByClientSource_ = source(wwTblInvbyCL);
  wwDSInv->OnDataChange = [this](kdb::TDataSource&, kdb::TField*) { FollowChosenClient(); };
  wwDBGrid3.Hint = "Facturas abiertas del cliente: toque una para recogerla o cobrarla.";

  PanelChart.SetBounds(708, 158, 312, 250);
  Label26.SetBounds(8, 4, 200, 20);
  Label26.Visible = false;
  DBChart1.SetBounds(2, 2, 308, 246);
  DBChart1.Title.Assign({"Piezas Prometidas"});
  DBChart1.ShowLegend = false;
  const std::pair<ui::ChartSeries*, std::pair<const char*, ui::Color>> series[] = {
      {&Series1, {"TotalpcC", ui::clRed}}, {&Series2, {"Totalpc", ui::clLime}}};
  for (const auto& [sr, field] : series) {
    sr->SeriesColor = field.second;
    sr->ShowMarks = true;
    sr->SetDataSource(countpcSource);
    sr->SetXValues("DDate");
    sr->SetXLabels("DateAlfa1");
    sr->SetYValues(field.first);
  }

  PanelButtons.SetBounds(708, 412, 312, 140);
  PanelButtons.BevelOuter = ui::Bevel::None;
  Button2.SetBounds(0, 0, 152, 66);
  Button2.Font.Size = 14;
  Button2.Font.Bold = true;
  Button2.Enabled = false;
  Button2.Hint = "Termina e imprime la factura.";
  Button3.SetBounds(160, 0, 152, 66);
  Button3.Font.Size = 14;
  Button3.Hint = "Cancela la factura en pantalla sin guardarla.";
  SpeedButton1.SetBounds(0, 72, 152, 60);
  SpeedButton1.Font.Size = 13;
  SpeedButton24.SetBounds(160, 72, 100, 60);
  SBCreaNF6.SetBounds(264, 72, 48, 60);

  Panel6.SetBounds(708, 556, 312, 90);
  AreaCombo.SetBounds(8, 8, 120, 36);
  AreaCombo.Font.Size = 14;
  Clr1.SetBounds(136, 8, 80, 36);
  ToolbarButton9730.SetBounds(8, 50, 296, 36);
  ToolbarButton9730.Font.Size = 12;
  SBShowConv.SetBounds(940, 700, 76, 30);
  ImageShowConv.SetBounds(900, 700, 32, 30);
  Label18.SetBounds(4, 696, 92, 20);
  Label19.SetBounds(4, 716, 92, 20);
  Edit2.SetBounds(836, 700, 56, 28);
  Edit2.Text = "0";
  Edit2.Visible = false;

  // The shell's strip: one row of large buttons under the grids.
  PanelShell.SetBounds(0, 648, 1024, 46);
  PanelShell.BevelOuter = ui::Bevel::None;
  {
    int x = 2;
    const std::pair<ui::SpeedButton*, int> strip[] = {
        {&SBChangeOper, 60}, {&TBOperb16, 60},     {&SBMenu, 96},      {&SpeedButton21, 104}, {&SpeedButton33, 60},
        {&SBOverDue, 56},    {&SpeedButton52, 56}, {&SpeedButton8, 44}, {&SpeedButton9, 50}, {&SpeedButton10, 60},
        {&SpeedButton32, 64}, {&SpeedButton37, 60}, {&SpeedButton41, 52}, {&routesb, 52},    {&SBnetReconect, 44},
        {&ToolbarButton971, 64}, {&SBHelp, 60},   {&SBExit, 60}};
    for (const auto& [b, width] : strip) {
      b->SetBounds(x, 2, width, 42);
      b->Font.Size = 8;
      if (b != &SpeedButton10 && b != &SBHelp) x += width + 2;
    }
    SBExit.Font.Bold = true;
    ImageChO.SetBounds(x, 2, 20, 42);
  }
  SBHelp.Visible = false;
  SpeedButton10.Visible = false;
  SBOverDue.ShowHint = true;
  SBOverDue.Hint = "Faltan por procesar.\r\n\r\nClick para Reporte \r\nde piezas a procesar";
  SpeedButton52.ShowHint = true;
  SpeedButton52.Hint = SBOverDue.Hint();
  ToolbarButton972.SetBounds(0, 0, 0, 0);
  ToolbarButton972.Visible = false;
  SBKBzoom.Visible = false;
  SBCaplock.Visible = false;
  SBCajaReg.SetBounds(256, 696, 80, 42);
  // The drawer button is for a layout that shows it: it starts hidden (and
  // the client's number and the log-out hide it again).
  SBCajaReg.Caption = "Abre \r\nCaja";
  SBCajaReg.Visible = false;
  // The scrolling hint keeps to the free strip at the bottom left, in front
  // of nothing (the buttons of the bottom row would hide it); it scrolls.
  ALScrollingText1.SetBounds(100, 716, 152, 22);
  ALScrollingText1.AutoSize = false;
  ALScrollingText1.Font.Size = 12;
  ALScrollingText1.Font.Bold = true;
  Label8.SetBounds(100, 696, 40, 20);
  LabMsgpcs.Visible = false;
  Keyboard1.Layout = "Standard";
  Keyboard1.SetBounds(0, 424, 797, 288);
  Keyboard1.Visible = false;
  Shell = std::make_unique<TMainShell>(*this);
  for (ui::SpeedButton* b : {&SBLoadWarning, &SBSetCuponTriger, &FillUpch, &SBLCharge}) b->Visible = false;
  for (int i = 0; i < 11; ++i) StringGrid1[0][std::size_t(i)].clear();

  OnCreate = [this](ui::Component* s) { FormCreate(s); };
  OnShow = [this](ui::Component* s) { FormShow(s); };
  OnClose = [this](ui::Component* s, ui::CloseAction& a) { FormClose(s, a); };
  for (const TPosFBinder& bind : TPosFBinders()) Controllers.push_back(bind(*this));
  PanelOper.BringToFront();  // over the pads and tabs, whoever added controls
}

std::vector<TPosFBinder>& TPosFBinders() {
  static std::vector<TPosFBinder> binders;
  return binders;
}

TPosF::~TPosF() {
  // The data module's countpc outlives the window; the series let go of it.
  Series1.SetDataSource(nullptr);
  Series2.SetDataSource(nullptr);
  // Closing the tables still fires the bound controls' events, whose
  // handlers are the controllers': they go only once the tables are closed.
  // The datasets close newest first, so each closes before what it stands
  // on: the controllers' own, the queries (their parameters read the
  // tables), then the details before their masters.
  for (int i = parts_->ComponentCount() - 1; i >= 0; --i) {
    auto* t = dynamic_cast<kdb::TDataSet*>(parts_->Components(i));
    if (t == nullptr) continue;
    try {
      if (t->Active() && t->State() != kdb::dsBrowse) t->Cancel();
      t->Close();
    } catch (const std::exception& e) {
      // A window going away can show nothing; the program's log hears it.
      std::cerr << "main window: closing " << t->Name() << ": " << e.what() << "\n";
    }
  }
  Controllers.clear();
}

int TPosF::DayRowCount() {
  OpenIfClosed(*wwTblDay);
  return wwTblDay->RecordCount();
}

void TPosF::ShowOperatorColumn(bool show) {
  if (show) PanelOper.BringToFront();  // above the pads and tabs it covers
  PanelOper.Visible = show;
  for (ui::Control* guest : OperatorColumnGuests) guest->Visible = !show;
}

void TPosF::ProbeEmailWidths() {
  // Each probe writes a value and reads back how much the column kept; the
  // row is cancelled, never written. A column found too narrow is widened.
  struct Probe {
    const char* field;
    std::string value;
    int width;
    const char* message;
  } probes[] = {
      {"Email", "1111111111222222222233333333334444444444", 50,
       "EMail file restructured. Please exit the program and reenter"},
      {"Flag1", "11111111112222222222333333333344444444445555555555", 50,
       "SMS EMail file restructured. Please exit the program and reenter"},
  };
  for (const Probe& p : probes) {
    OpenIfClosed(*TblMailEcli);
    TblMailEcli->Append();
    kdb::TField& f = TblMailEcli->FieldByName(p.field);
    f.SetAsString(p.value.substr(0, std::size_t(std::max(0, f.Size()))));
    const std::size_t back = f.AsString().size();
    TblMailEcli->Cancel();
    const bool narrow = p.width == 50 && std::string(p.field) == "Email" ? back == 30 : back < 50;
    if (!narrow) continue;
    TblMailEcli->Close();
    TblMailEcli->FieldDefs().Update();
    TblMailEcli->IndexDefs().Update();
    TblMailEcli->FieldDefs().Find(p.field)->SetSize(p.width);
    TblMailEcli->AlterTable();
    ui::ShowMessage(p.message);
  }
}

void TPosF::FormCreate(ui::Component*) {
  if (Exitshowf == "a") return;
  Exitshowf = "a";
  // 1. due date: tomorrow
  wwDbdatet.DateTime = std::chrono::floor<std::chrono::days>(ui::App().clock().Now()) + std::chrono::days(1);
  // 2. the one-ticket copy for tag printing
  Guarded([&] {
    if (!TblinvH->Exists()) CreateTableFrom(TableOf("inv", Store::Memory), *TblinvH);
  });
  if (DM)
    Guarded([&] {
      if (!DM->TblInvlMem2->Exists()) CreateTableFrom(TableOf("invlmem2", Store::Memory), *DM->TblInvlMem2);
    });
  // 3.
  FooterCalcFlag = "D";
  ui::App().SetScreenCursor(ui::Cursor::Cross);
  // 4. e-mail column widths
  ProbeEmailWidths();
  // 5. languages
  try {
    ui::App().localizer().PopulateMenu(Espanol1);
  } catch (const std::exception&) {
    ui::ShowMessage("languaje file error");
  }
  if (DM) {
    // 6. the help texts
    try {
      OpenIfClosed(*DM->wwTblHelp);
    } catch (const std::exception&) {
      std::error_code ec;
      const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
      ui::ShowMessage("Error Opening Help Files. Check if upgrade was installed in the correct folder." +
                      (program.empty() ? DM->RunDir : program));
    }
    // 7. the database once more: every table on it, the data module's too,
    // is opened again by whoever uses it.
    DM->Database1->Close();
    DM->Database1->Open();
  }
  // Passwords need room for their hash before anything reads them.
  Guarded([&] {
    kdb::TKDBTable oper(nullptr);
    oper.SetSessionName("KDBSession1_1");
    oper.SetDatabaseName("vovovovav");
    oper.SetTableName("Oper");
    if (oper.Exists()) WidenOperPassword(oper);
  });
  // 8. every working table, shared and writable; one that fails is named,
  // with the repair, in one message for them all. A table the data module
  // found damaged stays closed until it is repaired.
  std::vector<std::string> problems;
  std::set<std::string> named;
  if (DM)
    for (const DamagedTable& d : DM->DamagedAtStart)
      if (named.insert(d.name).second) problems.push_back(d.text);
  for (kdb::TKDBTable* t : working_) {
    if (DM && DM->IsDamaged(t->TableName())) {
      CanRestore = "a";
      continue;
    }
    try {
      if (t->Active()) continue;
      // Shared and writable, whatever the component said before.
      t->SetExclusive(false);
      t->SetReadOnly(false);
      t->Open();
    } catch (const std::exception& e) {
      // Named with the engine's reason and the repair to run; the table's
      // files are left as they are.
      CanRestore = "a";
      problems.push_back(t->Name() + ": " +
                         TableProblemText(t->TableName(), DM ? DM->DataDir : std::string(), e.what(),
                                          DM ? DM->RunDir : std::string()));
    }
  }
  if (DM && !DM->DamagedAtStart.empty()) CanRestore = "a";
  if (!problems.empty()) {
    std::string text;
    for (const std::string& p : problems) text += (text.empty() ? "" : "\n\n") + p;
    ui::ShowMessage(text);
  }
  // 9. (TblinvH lives in Memory from its making)
  // 10. due times
  wwDBComboBox2.Items.Clear();
  for (const std::string& t : DueTimeItems()) wwDBComboBox2.Items.Add(t);
  wwDBComboBox2.Text = LongTimeText(18, 30, 0);
}

void TPosF::Hints1Click(ui::Component*) {
  if (Hints1.Checked()) {
    Hints1.Checked = false;
    ui::App().HintPause = 2000;
  } else {
    Hints1.Checked = true;
    ui::App().HintPause = 7000;
  }
}

void TPosF::ChooseReceipt() {
  const std::string form = wwTblSys->FieldByName("InvoiceForm").AsString();
  const bool english = Label3.Caption().find("Invoi") != std::string::npos;
  const ReceiptChoice c =
      ChooseReceiptTemplate(form, wwTblSys->FieldByName("Add3").AsString(), wwTblSys->FieldByName("Inv_Text1").AsString(),
                            wwTblSys->FieldByName("AddBlankLineTop").AsInteger(), english);
  if (c.TreatAsT) ReceiptKind = "A";
  if (c.TemplateName.empty() || form.rfind("X", 0) == 0) return;  // X is chosen earlier
  ppReport1.TemplateName = c.TemplateName;
  if (!c.Picture.empty()) ppReport1.Picture = c.Picture;
  if (c.PaperHeight > 0) ppReport1.PaperHeight = c.PaperHeight;
  if (c.LeftMargin >= 0) ppReport1.LeftMargin = c.LeftMargin;
}

void TPosF::StrongPasswordLatch() {
  if (strongPass == "S")
    Guarded([&] {
      OpenIfClosed(*wwTblDay);
      wwTblDay->First();
      if (!wwTblDay->Eof()) {
        wwTblDay->Edit();
        wwTblDay->FieldByName("Wsid7").SetAsInteger(99);
        wwTblDay->Post();
      }
    });
  Guarded([&] {
    if (wwTblDay->Active() && wwTblDay->State() != kdb::dsBrowse) wwTblDay->Cancel();
    wwTblDay->Close();
  });
  Guarded([&] {
    OpenIfClosed(*wwTblDay);
    wwTblDay->First();
    if (!wwTblDay->Eof() && wwTblDay->FieldByName("Wsid7").AsInteger() == 99) strongPass = "S";
  });
}

void TPosF::StockingFeeDay() {
  if (!FlagOn(wwTblSys->FieldByName("Inv_Text9").AsString(), 34)) return;
  Guarded([&] {
    OpenIfClosed(*wwTblDay);
    const double today = TodayNumber();
    bool hasToday = false;
    for (wwTblDay->First(); !wwTblDay->Eof(); wwTblDay->Next())
      hasToday = hasToday || std::floor(wwTblDay->FieldByName("Date").AsDateTime()) == today;
    wwTblDay->Last();
    const bool recent = !wwTblDay->IsEmpty() && today - wwTblDay->FieldByName("Date").AsDateTime() < 3;
    if (!hasToday && recent) {
      wwTblDay->Append();
      wwTblDay->FieldByName("Date").SetAsDateTime(today);
      SBLCharge.Click();
      wwTblDay->Post();
    }
  });
  Guarded([&] {
    if (wwTblDay->State() != kdb::dsBrowse) wwTblDay->Cancel();
    wwTblDay->Close();
  });
}

void TPosF::LoadDepartmentCapacity() {
  // Every row of the grid says what it counts: the day's row, and a
  // department the shop has not made yet by its number (a new shop has
  // only the total), so no row of counts stands without a caption.
  const bool english = Label3.Caption().find("Invoi") != std::string::npos;
  StringGrid1[0][0] = english ? "Date" : "Fecha";
  for (int n = 1; n <= 11; ++n)
    StringGrid1[0][std::size_t(n)] = n == 11 ? "Total" : (english ? "Dept " : "Dep. ") + std::to_string(n);
  StringGrid1[0][12] = "WeekDay";
  Guarded([&] {
    OpenIfClosed(*dmDepartment);
    if (dmDepartment->State() == kdb::dsBrowse) dmDepartment->Refresh();
    for (int n = 1; n <= 11; ++n) {
      if (!dmDepartment->Locate("Num", kdb::TKDBVariant::Integer(n), 0)) continue;
      const int pieces = dmDepartment->FieldByName("Pieces").AsInteger();
      if (n <= 10) totalpcpN[std::size_t(n)] = pieces;
      else totalpcp = pieces;
      const std::string name = Trim(dmDepartment->FieldByName("Name").AsString());
      if (!name.empty()) StringGrid1[0][std::size_t(n)] = name;
    }
  });
}

void TPosF::FormShow(ui::Component*) {
  Shell->HostsDataFolder =
      HostsDataFolder(VariablesF ? VariablesF->KalvoIni : std::string(), DataFolder.empty() && DM ? DM->DataDir : DataFolder);
  // 1. heartbeat
  Guarded([&] {
    OpenIfClosed(*wwTblSys);
    wwTblSys->First();
    const std::string t6 = wwTblSys->FieldByName("Inv_Text6").AsString();
    if (t6.size() >= 6 && t6[5] == '6') Timer2.Enabled = true;
  });
  // 2. backup reminder: on the workstation that hosts the data folder,
  // wherever that folder is.
  if (Shell->HostsDataFolder) {
    const int wd = WeekDayToday();
    bool dayRow = false;
    // A folder without an operator is a new shop's: there is nothing to
    // back up yet, and its first operator (asked for below) comes first.
    bool anyOperator = true;
    Guarded([&] {
      OpenIfClosed(*wwTblDay);
      dayRow = wwTblDay->Locate("Date", kdb::TKDBVariant::DateTime(TodayNumber()), 0);
    });
    Guarded([&] {
      kdb::TKDBTable oper(nullptr);
      oper.SetSessionName("KDBSession1_1");
      oper.SetDatabaseName("vovovovav");
      oper.SetTableName("Oper");
      oper.SetReadOnly(true);
      oper.Open();
      anyOperator = oper.RecordCount() > 0;
      oper.Close();
    });
    if (!dayRow && anyOperator && (wd == 3 || wd == 5) &&
        ui::MessageDlg("Make Backup", ui::MsgType::Confirmation, ui::mbYesNo) == ui::mrYes) {
      Backups1.Click();
      // The backup ends the program when its form closes: nothing more is
      // shown or asked (not even the first operator).
      if (!Visible()) return;
    }
  }
  // 3.
  if (!fromCobro1.empty()) return;
  // 4. report templates on the program's database
  Guarded([&] {
    if (TblReports->Active()) TblReports->Close();
    TblReports->SetSessionName("KDBSession1_1");
    TblReports->SetDatabaseName("vovovovav");
    TblReports->Open();
    if (wwTblinvRB->Active()) wwTblinvRB->Close();
  });
  // 5.
  DBChart1.Title.Put(0, Label26.Caption());
  HDepart = 0;
  HotelPL.clear();
  // 6. currency sign
  currSing = "$";
  // 7. area codes
  Guarded([&] { LoadAreaCodes(); });
  // 8. warning document and starch texts
  Guarded([&] { SBLoadWarning.Click(); });
  SBShowConv.Visible = false;
  ImageShowConv.Visible = false;
  // 9. colours and up-charges
  Guarded([&] {
    if (!Clr1.Caption().empty()) ToolbarButton9730.Click();
    FillUpch.Click();
  });
  // 10. category captions; a category without its menu shows no title
  // (not the title of whichever menu the table was left on)
  Guarded([&] {
    OpenIfClosed(*TblpriceT);
    const int nums[] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21};
    for (int i = 0; i < 11; ++i) {
      ui::SpeedButton& b = *TMButtons[std::size_t(i)];
      const bool found = TblpriceT->Locate("Num", kdb::TKDBVariant::Integer(nums[i]), 0);
      b.Caption = found ? TblpriceT->FieldByName("Title").AsString() : std::string();
      FitCaption(b);
    }
  });
  // 11. coupon trigger
  Guarded([&] { SBSetCuponTriger.Click(); });
  // 12. receipt for printer type X
  Guarded([&] {
    const std::string form = wwTblSys->FieldByName("InvoiceForm").AsString();
    if (form.rfind("X", 0) == 0)
      ppReport1.TemplateName = ChooseReceiptTemplate(form, wwTblSys->FieldByName("Add3").AsString(), "", 0, false)
                                   .TemplateName;
  });
  // 13.-14. the settings store's labels
  if (VariablesF) {
    VariablesF->Label38 = ProgramFolder;
    try {
      OpenIfClosed(*dmLoyalty);
      dmLoyalty->First();
      VariablesF->LabelMaxDisc = dmLoyalty->FieldByName("MaxDisc").AsString();
      VariablesF->LabelMinDisc = dmLoyalty->FieldByName("MinDisc").AsString();
      VariablesF->LabelDiscByDD = dmLoyalty->FieldByName("RegDisc").AsString();
    } catch (const std::exception&) {
      ui::ShowMessage("Problems on Loyalty file");
    }
  }
  // 16. hint timing by the size of the history
  Guarded([&] {
    OpenIfClosed(*wwTblHist);
    const int n = wwTblHist->RecordCount();
    if (n < 300) ui::App().HintPause = 9000;
    else if (n > 300) wwDBGrid1.ShowHint = false;
  });
  // 17. drawer report's printer
  if (VariablesF) ppReportCdrw.PrinterName = VariablesF->CashDrawerPrinter.empty() ? "cashdrw" : VariablesF->CashDrawerPrinter;
  // 18.
  Hints1Click(&Hints1);
  // 19. hints wrapped for the touch screen
  for (ui::Control* c : std::initializer_list<ui::Control*>{&wwDBECliNum, &wwDBEInvNum, &wwDbdatet, &wwDBGrid3,
                                                            &wwDBGrid1, &Button2})
    c->Hint = ui::WrapText(c->Hint(), "\r\n", "\t -.", 42);
  Button3.Hint = ui::WrapText(Button3.Hint(), "\r\n", "\t -.", 35);
  // 20.
  Label18.Caption = "";
  Label19.Caption = "";
  ui::App().SetScreenCursor(ui::Cursor::No);
  // 21. in-memory tables
  try {
    if (!TblinvH->Exists()) CreateTableFrom(TableOf("inv", Store::Memory), *TblinvH);
    OpenIfClosed(*TblinvH);
    if (!wwtblinvlm->Exists()) CreateTableFrom(TableOf("invl", Store::Memory), *wwtblinvlm);
  } catch (const std::exception&) {
    ui::ShowMessage("Error on TblinvH memory table");
  }
  if (DM) try {
      if (!DM->TblAltMsg->Exists()) CreateTableFrom(TableOf("AltMsg", Store::Memory), *DM->TblAltMsg);
      OpenIfClosed(*DM->TblAltMsg);
    } catch (const std::exception&) {
      ui::ShowMessage("Error on TblAltMsg memory table");
    }
  // 22. a new ticket
  Guarded([&] {
    OpenIfClosed(*wwTBLInv);
    wwTBLInv->Cancel();
    wwTBLInv->Insert();
  });
  ui::App().SetScreenCursor(ui::Cursor::VSplit);
  // 23. flag strings: empty means every flag off
  Guarded([&] {
    OpenIfClosed(*wwTblSys);
    wwTblSys->First();
    for (const char* f : {"Inv_Text9", "Inv_Text6"}) {
      if (!wwTblSys->FieldByName(f).AsString().empty()) continue;
      wwTblSys->Edit();
      wwTblSys->FieldByName(f).SetAsString(kDefaultFlags);
      wwTblSys->Post();
    }
  });
  // 24. the system's due hour in the list
  Guarded([&] {
    kdb::TField& f = wwTblSys->FieldByName("DueHour");
    if (f.IsNull()) return;
    const double day = f.AsDateTime();
    const long seconds = std::lround((day - std::floor(day)) * 86400.0);
    const int i = wwDBComboBox2.Items.IndexOf(LongTimeText(int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60)));
    if (i >= 0) indexoftime = i;
  });
  // 25.
  if (VariablesF) VariablesF->LabelDatabase = DataFolder;
  Guarded([&] {
    OpenIfClosed(*wwTblInvL);
    OpenIfClosed(*wwTblInvbyCL);
  });
  try {
    OpenIfClosed(*TblPriceL);
  } catch (const std::exception&) {
    ui::ShowMessage("error on TblPriceL");
  }
  try {
    if (wwQuery3->Active()) wwQuery3->Close();
    wwQuery3->SetDatabaseName(wwTblInvbyCL->DatabaseName());
    wwQuery3->Open();
  } catch (const std::exception&) {
    ui::ShowMessage("error on wwquery3");
  }
  Guarded([&] { OpenIfClosed(*wwTBLPat); });
  ui::App().SetScreenCursor(ui::Cursor::HSplit);
  // 26. department capacity
  LoadDepartmentCapacity();
  // 27. operator buttons; an empty data folder gets its first operator
  // (written through a writable component: the shared Oper is read-only)
  Guarded([&] {
    {
      kdb::TKDBTable oper(nullptr);
      oper.SetSessionName("KDBSession1_1");
      oper.SetDatabaseName("vovovovav");
      oper.SetTableName("Oper");
      oper.Open();
      EnsureFirstOperator(oper);
      oper.Close();
    }
    if (dmOper->Active()) dmOper->Close();  // sees the first operator
    OpenIfClosed(*dmOper);
    int i = 0;
    for (dmOper->First(); !dmOper->Eof() && i < 15; dmOper->Next(), ++i)
      TBOperb[std::size_t(i)]->Caption = dmOper->FieldByName("Code").AsString();
    for (dmOper->First(); !dmOper->Eof(); dmOper->Next())
      if (dmOper->FieldByName("Number").AsInteger() == 6) strongPass = "S";
    dmOper->Close();
  });
  ui::App().SetScreenCursor(ui::Cursor::SQLWait);
  // 28. stale promised pieces
  Guarded([&] {
    OpenIfClosed(*dmCountpc);
    dmCountpc->First();
    if (!dmCountpc->Eof() && dmCountpc->FieldByName("DDate").AsDateTime() < TodayNumber() &&
        dmCountpc->RecordCount() > 6)
      SpeedButton1.Click();
  });
  // 29.
  ui::App().SetScreenCursor(ui::Cursor::Default);
  // 30. receipt template by printer type
  Guarded([&] { ChooseReceipt(); });
  // 31. strong-password latch
  StrongPasswordLatch();
  // 32. stocking-fee day row
  Guarded([&] { StockingFeeDay(); });
  // 33. promised pieces
  Guarded([&] { SpeedButton1.Click(); });
  ShowPromisedPieces();
}

void TPosF::FollowChosenClient() {
  bool chosen = false;
  Logged("chosen client", [&] {
    if (wwTBLInv->Active()) {
      const kdb::TField& pat = wwTBLInv->FieldByName("Pat");
      chosen = !pat.IsNull() && pat.AsLargeInt() != 0;
    }
  });
  kdb::TDataSource* wanted = chosen ? invByClientSource_ : nullptr;
  if (wwDBGrid3.DataSource() != wanted) wwDBGrid3.SetDataSource(wanted);
}

void TPosF::LoadAreaCodes() {
  Panel6.Left = 0;
  AreaCombo.Items.Clear();
  const std::string derova = ProgramFolder.empty() ? "derova/areacode.txt" : ProgramFolder + "/derova/areacode.txt";
  try {
    if (std::filesystem::exists(derova)) AreaCombo.Items.LoadFromFile(derova);
    else if (std::filesystem::exists("areacode.txt")) AreaCombo.Items.LoadFromFile("areacode.txt");
  } catch (...) {
    Panel6.Left = 708;
    throw;
  }
  Panel6.Left = 708;
}

void TPosF::ShowPromisedPieces() {
  Guarded([&] {
    OpenIfClosed(*dmCountpc);
    DBChart1.RefreshData();
  });
}

void TPosF::FitCaption(ui::SpeedButton& b) {
  // A bold character is about 0.82 of the point size wide in pixels. The
  // title takes the largest size from 10 down to 8 points at which it fits
  // on one line; else, when it has a blank, two lines at the largest size
  // that fits; else one line at 7 points.
  const std::string title = b.Caption();
  const double room = b.Width() - 10;
  auto chars = [](const std::string& s) {
    return double(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  auto fits = [&](const std::string& line, int pt) { return chars(line) * pt * 0.82 <= room; };
  for (int pt = 10; pt >= 8; --pt)
    if (fits(title, pt)) {
      b.Font.Size = pt;
      return;
    }
  std::size_t cut = std::string::npos;
  for (std::size_t i = title.find(' '); i != std::string::npos; i = title.find(' ', i + 1))
    if (cut == std::string::npos || std::abs(double(i) - double(title.size()) / 2) < std::abs(double(cut) - double(title.size()) / 2))
      cut = i;
  if (cut != std::string::npos) {
    const std::string first = title.substr(0, cut), second = title.substr(cut + 1);
    for (int pt = 10; pt >= 7; --pt)
      if (fits(first, pt) && fits(second, pt)) {
        b.Caption = first + "\n" + second;
        b.Font.Size = pt;
        return;
      }
  }
  b.Font.Size = 7;
}

void TPosF::FormClose(ui::Component*, ui::CloseAction&) {
  if (DropTicketInHand) Guarded(DropTicketInHand);
  for (int i = 0; i < parts_->ComponentCount(); ++i)
    if (auto* t = dynamic_cast<kdb::TDataSet*>(parts_->Components(i)))
      Ignored([&] {
        if (t->Active() && t->State() != kdb::dsBrowse) t->Cancel();
        t->Close();
      });
  // The data module's database closes with the window: the program ends.
  if (DM) Ignored([&] { DM->Database1->Close(); });
}

void PrintDrawerReport(TPosF& pos) {
  rpt::Report r;
  OpenIfClosed(*pos.TblReports);
  r.LoadFromDatabase(*pos.TblReports, "cashd");
  // The printer the window was shown with, else the settings' as they are now.
  std::string printer = pos.ppReportCdrw.PrinterName;
  if (printer.empty())
    printer = pos.VariablesF && !pos.VariablesF->CashDrawerPrinter.empty() ? pos.VariablesF->CashDrawerPrinter : "cashdrw";
  r.PrinterName = printer;
  // A queue without a driver hands the printer the job's bytes as they
  // are, and a PDF comes out as pages of garbage: such a queue gets the
  // report as plain text lines in the printers' code page, a queue with a
  // driver the PDF. When the spooler cannot say, the PDF goes as before
  // and meets the same spooler on its way.
  bool driver = true;
  try {
    driver = devices::TheSpooler().HasDriver(printer);
  } catch (const devices::SpoolError&) {
    driver = true;
  }
  if (!driver) {
    const rpt::Document doc = r.Build();
    std::string bytes;
    for (const std::string& line : rpt::PlainTextLines(doc)) bytes += AnsiText(line) + "\r\n";
    devices::TheSpooler().SendRaw(printer, bytes, doc.Title.empty() ? doc.TemplateName : doc.Title);
    rpt::RecordJob(rpt::JobOf(doc, printer, 1, rpt::Device::Printer));
    return;
  }
  r.DeviceType = rpt::Device::Printer;
  r.Print();
}

}  // namespace app
