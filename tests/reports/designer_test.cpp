// The report explorer and the template editor over a data folder holding
// the shipped receipts: templates copied, renamed, exported, imported and
// deleted through the explorer's buttons and dialogs; names that could
// lead a file elsewhere refused; the editor changing a receipt's header and
// logo, the receipt then printed from the stored template to a PDF and read
// back with pdftotext.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "counter/receipt_templates.h"
#include "engine/dataset/kdb_session_component.h"
#include "platform/report/preview.h"
#include "platform/report/render.h"
#include "platform/report/store.h"
#include "platform/ui/db_controls2.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"
#include "platform/ui/testing.h"
#include "app/error_texts.h"
#include "reports/designer.h"
#include "tests/app/forms/form_pictures.h"
#include "tests/app/support/shop_data.h"

namespace {

using reports::TemplateLibrary;
using reports::TRepDesignerF;
using reports::TRepExplorerF;

constexpr const char* kReceipt = "EInv40TMTiii";

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Designer : public ::testing::Test {
 protected:
  void SetUp() override {
    data.With("ReportFile").With("rbFolder").With("rbItem").With("invl");
    kdb::TKDBTable& rf = data.Open("ReportFile");
    for (const char* name : {kReceipt, "Inv40TMTiii", counter::kWorkTicketTemplate})
      rpt::StoreTemplate(rf, name, rpt::TemplateToJson(counter::ShippedTemplate(name)));
    rf.Close();
    files = data.Folder() + "/files";
    std::filesystem::create_directories(files);
  }
  void TearDown() override { EXPECT_TRUE(h.Problems().empty()); }
  reports::ReportDb Db() { return {data.Table("ReportFile").SessionName(), "vovovovav"}; }

  TRepExplorerF& Explorer() {
    form = std::make_unique<TRepExplorerF>(Db());
    form->Show();
    return *form;
  }
  void Choose(const std::string& name) {
    const int i = form->LBItems.Items.IndexOf(name);
    ASSERT_GE(i, 0) << name;
    form->LBItems.UserSelect(i);
    ASSERT_EQ(form->Selected(), name);
  }
  std::vector<std::string> Stored() {
    kdb::TKDBTable& rf = data.Open("ReportFile");
    auto names = rpt::StoredTemplateNames(rf);
    rf.Close();
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Items() {
    kdb::TKDBTable& t = data.Open("rbItem");
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
    t.Close();
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Text(const std::string& name) {
    kdb::TKDBTable& rf = data.Open("ReportFile");
    std::string s = rpt::StoredTemplateText(rf, name);
    rf.Close();
    return s;
  }

  ui::ScopedHeadless h{ui::MakeDateTime(2026, 12, 15, 9, 0)};
  apptest::ShopData data;
  std::string files;
  std::unique_ptr<TRepExplorerF> form;
};

TEST_F(Designer, ATemplateIsCopiedRenamedExportedImportedAndDeletedThroughTheExplorer) {
  Explorer();
  EXPECT_EQ(form->LBItems.Items.Count(), 3);
  EXPECT_EQ(form->LBFolders.Items[0], "(todas)");
  Choose(kReceipt);
  EXPECT_FALSE(form->PageImage.Picture().empty());  // the chosen template's first page

  h.dialogs.AnswerText("MyReceipt");
  form->SBCopy.UserClick();
  EXPECT_EQ(Stored(), (std::vector<std::string>{kReceipt, "Inv40TMTiii", "MyReceipt", "WorkTicket"}));
  EXPECT_EQ(Text("MyReceipt"), Text(kReceipt));
  EXPECT_EQ(Items(), std::vector<std::string>{"MyReceipt"});
  EXPECT_EQ(form->Selected(), "MyReceipt");

  h.dialogs.AnswerText("ShopReceipt").Answer(ui::mrYes);
  form->SBRename.UserClick();
  EXPECT_EQ(Stored(), (std::vector<std::string>{kReceipt, "Inv40TMTiii", "ShopReceipt", "WorkTicket"}));
  EXPECT_EQ(Items(), std::vector<std::string>{"ShopReceipt"});

  // Exported where the user chose, under the name the user gave it there.
  const std::string exported = files + "/chosen name.json";
  h.dialogs.AnswerFile(exported);
  form->SBExport.UserClick();
  EXPECT_EQ(h.dialogs.Shown().back().value, "ShopReceipt.json");
  EXPECT_EQ(ReadAll(exported), Text("ShopReceipt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files), std::filesystem::directory_iterator()), 1);

  h.dialogs.Answer(ui::mrYes);
  form->SBDelete.UserClick();
  EXPECT_EQ(Stored(), (std::vector<std::string>{kReceipt, "Inv40TMTiii", "WorkTicket"}));
  EXPECT_TRUE(Items().empty());

  // Imported back under a name the user confirms (the file's own is offered).
  const std::string copy = files + "/Back.json";
  std::filesystem::copy_file(exported, copy);
  h.dialogs.AnswerFile(copy).AnswerText("Back");
  form->SBImport.UserClick();
  EXPECT_EQ(Text("Back"), ReadAll(exported));
  EXPECT_EQ(form->Selected(), "Back");
  const std::vector<std::string> texts = h.dialogs.Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("not") == 0; }), 0);
}

TEST_F(Designer, NamesThatCouldLeadAFileElsewhereAndDamagedFilesAreRefusedLeavingEverythingAsItWas) {
  Explorer();
  Choose(kReceipt);
  const std::vector<std::string> before = Stored();
  h.dialogs.AcknowledgeMessages();
  for (const char* bad : {"../escape", "a/b", "", "name with blank", "TwentyOneCharsLong_xx"}) {
    SCOPED_TRACE(bad);
    h.dialogs.AnswerText(bad);
    form->SBCopy.UserClick();
    EXPECT_EQ(Stored(), before);
  }
  // A rename onto a name another template holds: refused, both as they were.
  h.dialogs.AnswerText("Inv40TMTiii").Answer(ui::mrYes);
  form->SBRename.UserClick();
  EXPECT_EQ(Stored(), before);
  EXPECT_NE(Text("Inv40TMTiii"), "");
  // A rename the user declines changes nothing.
  h.dialogs.AnswerText("Other").Answer(ui::mrNo);
  form->SBRename.UserClick();
  EXPECT_EQ(Stored(), before);
  // A delete the user declines changes nothing.
  h.dialogs.Answer(ui::mrNo);
  form->SBDelete.UserClick();
  EXPECT_EQ(Stored(), before);

  // A file that is not a template is never stored, not even in part.
  const std::string damaged = files + "/Damaged.json";
  std::ofstream(damaged) << "{\"format\": 1, \"bands\": [{\"kind\": \"nonsense\"";
  h.dialogs.AnswerFile(damaged).AnswerText("Damaged");
  form->SBImport.UserClick();
  EXPECT_EQ(Stored(), before);
  EXPECT_TRUE(Items().empty());
  // An imported file whose own name is no template name is offered, checked
  // and refused as typed.
  const std::string odd = files + "/..json";
  std::filesystem::copy_file(damaged, odd);
  h.dialogs.AnswerFile(odd).AnswerText("..");
  form->SBImport.UserClick();
  EXPECT_EQ(Stored(), before);
  const std::vector<std::string> texts = h.dialogs.Texts();
  EXPECT_GE(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.find("no es un nombre de plantilla") != std::string::npos; }),
            6);

  // An export into a folder that is not there says why in the screen's
  // words, with the system's number; the English screens say the system's.
  app::InstallErrorWording();
  for (const bool english : {false, true}) {
    ui::App().localizer().SwitchToExt(english ? "ENU" : "ntv");
    h.dialogs.AnswerFile(files + "/gone/out.json");
    form->SBExport.UserClick();
    const std::string said = h.dialogs.Texts().back();
    EXPECT_NE(said.find(english ? "cannot be written: No such file or directory"
                                : "no se puede escribir: No existe el archivo o la carpeta (error del sistema 2)"),
              std::string::npos)
        << said;
  }
  ui::App().localizer().SwitchToExt("ntv");
  ui::SetMessageWording(nullptr);
  EXPECT_FALSE(std::filesystem::exists(files + "/gone"));
}

// Another workstation holds the template's folder item: the delete and the
// rename fail part-way and leave the template and its item as they were.
TEST_F(Designer, ADeleteOrRenameThatFailsPartWayLeavesTemplateAndItemAsTheyWere) {
  Explorer();
  h.dialogs.AnswerText("Recibos");
  form->SBNewFolder.UserClick();
  Choose(kReceipt);
  h.dialogs.AnswerText("Recibos");
  form->SBMove.UserClick();
  const std::vector<std::string> before = Stored();
  const std::string text = Text(kReceipt);

  kdb::TKDBSession other(nullptr);
  other.SetSessionName("OtherWorkstation");
  other.Open();
  kdb::TKDBTable held(nullptr);
  held.SetSessionName("OtherWorkstation");
  held.SetDatabaseName(data.Folder());
  held.SetTableName("rbItem");
  held.Open();
  held.First();
  held.Edit();  // the item's record stays locked

  h.dialogs.AcknowledgeMessages();
  h.dialogs.Answer(ui::mrYes);
  form->SBDelete.UserClick();
  EXPECT_NE(h.dialogs.Texts().back().find("Cannot lock record in the table 'rbItem'"), std::string::npos);
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(Text(kReceipt), text);
  EXPECT_EQ(Items(), std::vector<std::string>{kReceipt});

  h.dialogs.AnswerText("Renamed").Answer(ui::mrYes);
  form->SBRename.UserClick();
  EXPECT_NE(h.dialogs.Texts().back().find("Cannot lock record in the table 'rbItem'"), std::string::npos);
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(Items(), std::vector<std::string>{kReceipt});
  held.Cancel();
  held.Close();

  // Once the other workstation lets go, the delete goes through whole.
  Choose(kReceipt);
  h.dialogs.Answer(ui::mrYes);
  form->SBDelete.UserClick();
  EXPECT_EQ(Stored(), (std::vector<std::string>{"Inv40TMTiii", "WorkTicket"}));
  EXPECT_TRUE(Items().empty());
}

TEST_F(Designer, FoldersFileTemplatesAndTheListFollowsTheFolderChosen) {
  Explorer();
  h.dialogs.AnswerText("Recibos");
  form->SBNewFolder.UserClick();
  ASSERT_EQ(form->LBFolders.Items.Count(), 3);
  Choose(kReceipt);
  h.dialogs.AnswerText("Recibos");
  form->SBMove.UserClick();
  form->LBFolders.UserSelect(2);
  EXPECT_EQ(form->LBItems.Items.Count(), 1);
  EXPECT_EQ(form->LBItems.Items[0], kReceipt);
  form->LBFolders.UserSelect(1);  // those in no folder
  EXPECT_EQ(form->LBItems.Items.Count(), 2);
  EXPECT_EQ(form->LBItems.Items.IndexOf(kReceipt), -1);
  // A folder inside the folder chosen, shown under it; the receipt moved
  // into it leaves the outer folder's own list.
  form->LBFolders.UserSelect(2);
  h.dialogs.AnswerText("Lavado");
  form->SBNewFolder.UserClick();
  ASSERT_EQ(form->LBFolders.Items.Count(), 4);
  EXPECT_EQ(form->LBFolders.Items[3], "   Lavado");
  const auto folders = form->Library().Folders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1].ParentId, folders[0].Id);
  EXPECT_EQ(folders[1].Depth, 1);
  ASSERT_EQ(form->LBFolders.ItemIndex(), 2) << ::testing::PrintToString(form->LBItems.Items());
  Choose(kReceipt);
  h.dialogs.AnswerText("Lavado");
  form->SBMove.UserClick();
  form->LBFolders.UserSelect(form->LBFolders.Items.IndexOf("   Lavado"));
  EXPECT_EQ(form->LBItems.Items.Count(), 1);
  form->LBFolders.UserSelect(form->LBFolders.Items.IndexOf("Recibos"));
  EXPECT_EQ(form->LBItems.Items.Count(), 0);
  // The same name again inside it is refused; at the top it is a folder of its own.
  h.dialogs.AnswerText("Lavado").AcknowledgeMessages();
  form->SBNewFolder.UserClick();
  EXPECT_EQ(form->LBFolders.Items.Count(), 4);
  form->LBFolders.UserSelect(0);
  h.dialogs.AnswerText("Lavado");
  form->SBNewFolder.UserClick();
  EXPECT_EQ(form->LBFolders.Items.Count(), 5);
}

// The editor as a shop uses it: a header line and a logo on the receipt,
// saved, then the receipt printed from the stored template.
TEST_F(Designer, TheEditorChangesTheReceiptsHeaderAndLogoAndThePrintedReceiptShowsThem) {
  const std::string logo = files + "/logo.png";
  {
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 30));
    ASSERT_TRUE(img.save(QString::fromStdString(logo), "PNG"));
  }
  const std::string notPicture = files + "/notes.png";
  std::ofstream(notPicture) << "not a picture";

  Explorer();
  Choose(kReceipt);
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TRepDesignerF", [&](ui::Form& f) {
    auto& d = static_cast<TRepDesignerF&>(f);
    d.LBBands.UserSelect(0);  // the title band, the receipt's head
    // Room above the shop's name: the band grows and every item moves down.
    ui::UserReplaceText(d.EdBandH, "85");
    d.SBBandHeight.UserClick();
    for (int i = 0; i < d.LBItems.Items.Count(); ++i) {
      d.LBItems.UserSelect(i);
      if (d.EdY.Text() == "") continue;
      ui::UserReplaceText(d.EdY, std::to_string(std::stod(d.EdY.Text()) + 22));
      d.SBApply.UserClick();
    }
    // The header line.
    d.CBKind.UserSelect(0);
    d.SBAdd.UserClick();
    ui::UserReplaceText(d.EdText, "LAVANDERIA LA ESTRELLA");
    ui::UserReplaceText(d.EdX, "0");
    ui::UserReplaceText(d.EdY, "16");
    ui::UserReplaceText(d.EdW, "70");
    ui::UserReplaceText(d.EdH, "5");
    d.SBApply.UserClick();
    // A text takes no field: refused with a message, nothing changed.
    ui::UserReplaceText(d.EdField, "Num");
    d.SBApply.UserClick();
    EXPECT_EQ(d.Layout().Bands[0].Items.back().Field, "");
    // The logo: a file that is not a picture is refused, then the picture.
    d.CBKind.UserSelect(2);
    d.SBAdd.UserClick();
    h.dialogs.AnswerFile(notPicture);
    d.SBPicture.UserClick();
    EXPECT_EQ(d.Layout().Bands[0].Items.back().File, "");
    h.dialogs.AnswerFile(logo);
    d.SBPicture.UserClick();
    ui::UserReplaceText(d.EdX, "20");
    ui::UserReplaceText(d.EdY, "0");
    ui::UserReplaceText(d.EdW, "34");
    ui::UserReplaceText(d.EdH, "15");
    ui::UserReplaceText(d.EdField, "");
    d.SBApply.UserClick();
    // A bar code of a fixed text at the foot of the head.
    d.CBKind.UserSelect(3);
    d.SBAdd.UserClick();
    ui::UserReplaceText(d.EdText, "PROMO10");
    ui::UserReplaceText(d.EdX, "10");
    ui::UserReplaceText(d.EdY, "70");
    ui::UserReplaceText(d.EdW, "50");
    ui::UserReplaceText(d.EdH, "12");
    d.SBApply.UserClick();
    d.SBSave.UserClick();
    EXPECT_FALSE(d.Modified());
    d.BitBtnClose.UserClick();
  });
  form->SBDesign.UserClick();
  const std::vector<std::string> texts = h.dialogs.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Plantilla \"EInv40TMTiii\" guardada"), texts.end());

  // What the counter loads: the stored template, by name.
  kdb::TKDBTable& rf = data.Open("ReportFile");
  rpt::Report rep;
  rep.LoadFromDatabase(rf, kReceipt);
  rf.Close();
  const rpt::Item* header = rep.Layout().FindItem("Item1");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->Caption, "LAVANDERIA LA ESTRELLA");
  ASSERT_NE(rep.Layout().FindItem("Logo1"), nullptr);
  EXPECT_EQ(rep.Layout().FindItem("Logo1")->File, logo);
  EXPECT_DOUBLE_EQ(rep.Layout().Bands[0].Height, 85);
  EXPECT_DOUBLE_EQ(rep.Layout().FindItem("LabShop")->Y, 22);

  kdb::TKDBTable& lines = data.Open("invl");
  apptest::ShopData::Append(lines, {{"Num", "1234"}, {"Numi", "2"}, {"Desc", "Camisa"}, {"Ext", "5.00"}});
  rep.SetDataSet(&lines);
  rep.Component("LabShop").Caption = "Kalvo Cleaners";  // as the counter fills them
  rep.Component("ppDBBarCode2").Caption = "1234";
  for (const std::string& e : counter::ReceiptEventNames()) rep.On(e, [](rpt::EventContext& c) { c.Value = ""; });
  rep.DeviceType = rpt::Device::File;
  rep.FileName = files + "/receipt.pdf";
  rep.Print();
  lines.Close();
  const std::string text = Shell("pdftotext -layout " + rep.FileName + " -");
  EXPECT_NE(text.find("LAVANDERIA LA ESTRELLA"), std::string::npos) << text;
  EXPECT_NE(text.find("Kalvo Cleaners"), std::string::npos) << text;
  EXPECT_NE(text.find("Camisa"), std::string::npos) << text;
  EXPECT_LT(text.find("LAVANDERIA LA ESTRELLA"), text.find("Camisa"));
  const std::vector<std::string>& placed = rpt::RecordedJobs().back().Pages.at(0);
  EXPECT_NE(std::find(placed.begin(), placed.end(), "PROMO10"), placed.end());
  const std::string images = Shell("pdfimages -list " + rep.FileName);
  EXPECT_NE(images.find("120    60"), std::string::npos) << images;  // the logo, at its own size
}

// The receipt gets, through the editor's controls, a group per ticket with
// a line of its own, the sum of the lines' amounts taken from the data
// dictionary, a calculation and a memo; stored, loaded as the counter
// loads it and printed, the receipt adds the amounts up.
TEST_F(Designer, TheEditorAddsGroupsSumsCalculationsAndMemosFromTheDataDictionary) {
  std::string footName;
  Explorer();
  Choose(kReceipt);
  h.dialogs.AcknowledgeMessages();
  h.driver.OnModal("TRepDesignerF", [&](ui::Form& f) {
    auto& d = static_cast<TRepDesignerF&>(f);
    // The dictionary lists the folder's tables and the fields of the one chosen.
    ui::UserChooseText(d.CBTable, "invl");
    ASSERT_GE(d.LBFields.Items.IndexOf("Ext"), 0);
    EXPECT_LT(d.CBTable.Items.IndexOf("pat"), 0) << "a table the folder does not hold is not offered";
    // A group on the ticket number: a header right before the detail, a
    // footer right after it.
    const std::size_t before = d.Layout().Bands.size();
    ui::UserChooseText(d.CBBandKind, "Grupo");
    ui::UserReplaceText(d.EdGroupField, "");
    d.SBAddBand.UserClick();  // no field: refused
    EXPECT_EQ(d.Layout().Bands.size(), before);
    ui::UserReplaceText(d.EdGroupField, "Num");
    d.SBAddBand.UserClick();
    ASSERT_EQ(d.Layout().Bands.size(), before + 2);
    int detail = -1;
    for (std::size_t b = 0; b < d.Layout().Bands.size(); ++b)
      if (d.Layout().Bands[b].Kind == rpt::BandKind::Detail) detail = int(b);
    ASSERT_GT(detail, 0);
    const rpt::Band& head = d.Layout().Bands[std::size_t(detail - 1)];
    const rpt::Band& tail = d.Layout().Bands[std::size_t(detail + 1)];
    EXPECT_EQ(head.Kind, rpt::BandKind::GroupHeader);
    EXPECT_EQ(head.GroupField, "Num");
    EXPECT_EQ(tail.Kind, rpt::BandKind::GroupFooter);
    EXPECT_EQ(tail.GroupField, "Num");
    footName = tail.Name;
    // A second summary is refused.
    ui::UserChooseText(d.CBBandKind, "Resumen");
    d.SBAddBand.UserClick();
    EXPECT_EQ(d.Layout().Bands.size(), before + 2);
    // In the group's footer, the sum of the ticket's amounts.
    d.LBBands.UserSelect(detail + 1);
    ui::UserChooseText(d.CBKind, "Suma");
    d.SBAdd.UserClick();
    d.SBApply.UserClick();  // no field yet: refused
    EXPECT_EQ(d.Layout().Bands[std::size_t(detail + 1)].Items.back().Field, "");
    d.LBFields.UserSelect(d.LBFields.Items.IndexOf("Ext"));
    EXPECT_EQ(d.EdField.Text(), "Ext");
    ui::UserReplaceText(d.EdX, "30");
    ui::UserReplaceText(d.EdY, "0");
    ui::UserReplaceText(d.EdW, "40");
    ui::UserReplaceText(d.EdH, "5");
    d.SBApply.UserClick();
    // In the group's header, a calculation the program answers, and a memo.
    d.LBBands.UserSelect(detail - 1);
    ui::UserChooseText(d.CBKind, "Calculo");
    d.SBAdd.UserClick();
    ui::UserReplaceText(d.EdText, "NoteOfTheTicket");
    d.SBApply.UserClick();
    ui::UserChooseText(d.CBKind, "Memo");
    d.SBAdd.UserClick();
    d.MemoLines.SetFocus();
    d.Type(std::string(7, '\b') + "GRACIAS POR SU VISITA\rVUELVA PRONTO");
    EXPECT_EQ(d.MemoLines.Lines.Count(), 2);
    ui::UserReplaceText(d.EdY, "8");
    ui::UserReplaceText(d.EdH, "10");
    d.SBApply.UserClick();
    d.SBSave.UserClick();
    d.BitBtnClose.UserClick();
  });
  form->SBDesign.UserClick();

  kdb::TKDBTable& rf = data.Open("ReportFile");
  rpt::Report rep;
  rep.LoadFromDatabase(rf, kReceipt);
  rf.Close();
  const rpt::Band* foot = rep.Layout().FindBand(footName);
  ASSERT_NE(foot, nullptr) << footName;
  EXPECT_EQ(foot->GroupField, "Num");
  ASSERT_EQ(foot->Items.size(), 1u);
  EXPECT_EQ(foot->Items[0].Kind, rpt::ItemKind::Sum);
  EXPECT_EQ(foot->Items[0].Field, "Ext");
  kdb::TKDBTable& lines = data.Open("invl");
  apptest::ShopData::Append(lines, {{"Num", "1234"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Ext", "5.00"}});
  apptest::ShopData::Append(lines, {{"Num", "1234"}, {"Numi", "1"}, {"Desc", "Pantalon"}, {"Ext", "7.50"}});
  rep.SetDataSet(&lines);
  rep.Component("ppDBBarCode2").Caption = "1234";
  for (const std::string& e : counter::ReceiptEventNames()) rep.On(e, [](rpt::EventContext& c) { c.Value = ""; });
  rep.On("NoteOfTheTicket", [](rpt::EventContext& c) { c.Value = "NOTA 1234"; });
  rep.DeviceType = rpt::Device::File;
  rep.FileName = files + "/grouped.pdf";
  rep.Print();
  lines.Close();
  const std::string text = rpt::RecordedJobs().back().AllText();
  for (const char* want : {"12.50", "NOTA 1234", "GRACIAS POR SU VISITA", "VUELVA PRONTO", "Pantalon"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

TEST_F(Designer, AnyTemplatePreviewsWithoutDataItsFieldsNamedAndItsCalculationsAsTheyPrint) {
  Explorer();
  Choose(kReceipt);
  int pages = 0;
  std::string text;
  h.driver.OnModal("TReportPreviewF", [&](ui::Form& f) {
    auto& p = static_cast<rpt::TReportPreviewF&>(f);
    pages = p.PageCount();
    p.SBClose.UserClick();
  });
  rpt::ClearRecordedJobs();
  form->SBPreview.UserClick();
  EXPECT_EQ(pages, 1);
  // Calculations with a formula of their own show the value of a sample
  // record of empty fields, in their format; those the program's events
  // give are empty (no form gives them here); none shows its name.
  rpt::Template t = form->Library().Load(kReceipt);
  rpt::Band& detail = t.Bands[0];
  auto calc = [&](const std::string& name, const std::string& formula, const std::string& format) {
    rpt::Item i;
    i.Kind = rpt::ItemKind::Calc;
    i.Name = name;
    i.Formula = formula;
    i.Format = format;
    i.Width = 40;
    i.Height = 5;
    detail.Items.push_back(i);
  };
  calc("CalcTwice", "Numi * 2.5 + 1", "#,##0.00");
  calc("CalcJoin", "'Pieza: ' + Desc", "");
  calc("CalcBad", "Desc * 2", "");
  const rpt::Document doc = reports::PreviewDocument(t);
  ASSERT_EQ(doc.Pages.size(), 1u);
  const std::vector<std::string> texts = rpt::PageTexts(doc.Pages[0]);
  for (const char* s : {"[Desc]", "INVOICE", "1.00", "Pieza: "})
    EXPECT_NE(std::find(texts.begin(), texts.end(), s), texts.end()) << s << ::testing::PrintToString(texts);
  for (const std::string& s : texts) {
    EXPECT_EQ(s.find("ppInvNVarCalc"), std::string::npos) << s;
    EXPECT_EQ(s.find("Calc"), std::string::npos) << s;
  }
}

// The texts of the dialogs shown since the `from`-th.
std::vector<std::string> SaidSince(ui::ScopedHeadless& h, std::size_t from) {
  const std::vector<std::string> all = h.dialogs.Texts();
  return std::vector<std::string>(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
}

// The SQL typed into the designer's data-set memo, line by line.
void TypeSql(TRepDesignerF& d, const std::string& sql) {
  d.MemoSql.Lines.Clear();
  d.MemoSql.SetFocus();
  std::string keys = sql;
  std::replace(keys.begin(), keys.end(), '\n', '\r');
  d.Type(keys);
}

TEST_F(Designer, AReportsOwnSqlIsStoredWithTheTemplateAndFeedsItsPreview) {
  kdb::TKDBTable& lines = data.Open("invl");
  apptest::ShopData::Append(lines, {{"Num", "1234"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Ext", "5.00"}});
  apptest::ShopData::Append(lines, {{"Num", "1235"}, {"Numi", "2"}, {"Desc", "Pantalon"}, {"Ext", "7.50"}});
  lines.Close();
  TemplateLibrary library(Db());
  EXPECT_EQ(library.Load(kReceipt).DataSql, "") << "a template stored before data sets loads without one";
  h.dialogs.AcknowledgeMessages();
  {
    auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [] { return 4; });
    d->Show();
    const std::size_t said = h.dialogs.Texts().size();
    EXPECT_FALSE(d->MemoSql.ReadOnly());
    // A ";" inside a quoted value ends no statement; the one at the end
    // ends the only one.
    TypeSql(*d, "select * from invl\nwhere Desc <> 'x;y'\norder by Num;");
    d->SBDataSql.UserClick();
    EXPECT_EQ(SaidSince(h, said), std::vector<std::string>{});
    EXPECT_EQ(d->Layout().DataSql, "select * from invl\nwhere Desc <> 'x;y'\norder by Num;");
    EXPECT_GE(d->LBFields.Items.IndexOf("Desc"), 0) << "the data set's fields fill the field list";
    EXPECT_EQ(d->LabSqlInfo.Caption(), "2 registros, " + std::to_string(d->LBFields.Items.Count()) + " campos");
    EXPECT_TRUE(d->Modified());
    int pages = 0;
    h.driver.OnModal("TReportPreviewF", [&](ui::Form& f) {
      pages = static_cast<rpt::TReportPreviewF&>(f).PageCount();
      f.ModalResult = ui::mrCancel;
    });
    d->SBPreview.UserClick();
    EXPECT_EQ(pages, 1);
    d->SBSave.UserClick();
  }
  // Stored with the template: loaded again, and previewed with its rows.
  const rpt::Template t = library.Load(kReceipt);
  EXPECT_EQ(t.DataSql, "select * from invl\nwhere Desc <> 'x;y'\norder by Num;");
  EXPECT_NE(Text(kReceipt).find("\"dataSet\""), std::string::npos);
  // A calculation's own formula is worked out on each row.
  rpt::Template withCalc = t;
  rpt::Item twice;
  twice.Kind = rpt::ItemKind::Calc;
  twice.Name = "CalcTwice";
  twice.Formula = "Numi * 2";
  twice.Format = "#,##0.00";
  twice.Width = 30;
  twice.Height = 5;
  for (rpt::Band& b : withCalc.Bands)
    if (b.Kind == rpt::BandKind::Detail) b.Items.push_back(twice);
  const rpt::Document doc = reports::DataPreviewDocument(withCalc, Db());
  ASSERT_FALSE(doc.Pages.empty());
  const std::vector<std::string> texts = rpt::PageTexts(doc.Pages[0]);
  for (const char* want : {"Camisa", "Pantalon", "2.00", "4.00"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "[ppInvNVarCalc]"), texts.end())
      << "an event's calculation is empty without the form that gives it";
  // An empty memo gives the records back to the form that prints it.
  auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [] { return 4; });
  d->Show();
  EXPECT_EQ(d->MemoSql.Lines.Text().substr(0, 18), "select * from invl");
  d->MemoSql.Lines.Clear();
  d->SBDataSql.UserClick();
  EXPECT_EQ(d->Layout().DataSql, "");
  EXPECT_TRUE(d->Modified());
  d->SBSave.UserClick();
  EXPECT_EQ(Text(kReceipt).find("\"dataSet\""), std::string::npos);
}

// The data set's SQL runs against the shop's data: whatever would write,
// or run a second statement behind the first, is refused before anything
// runs, and the data and the template stay as they were.
TEST_F(Designer, SqlThatWouldChangeDataIsRefusedAndNothingRuns) {
  kdb::TKDBTable& lines = data.Open("invl");
  apptest::ShopData::Append(lines, {{"Num", "1234"}, {"Numi", "1"}, {"Desc", "Camisa"}, {"Ext", "5.00"}});
  lines.Close();
  const struct {
    const char* sql;
    const char* said;
  } cases[] = {
      {"delete from invl", "El conjunto de datos de un reporte solo lee: escriba una sola sentencia SELECT"},
      {"update invl set Ext = 0", "El conjunto de datos de un reporte solo lee: escriba una sola sentencia SELECT"},
      {"insert into invl (Num) values (9)", "El conjunto de datos de un reporte solo lee: \"INTO\" escribiria sus registros en una tabla"},
      {"select * into invl2 from invl", "El conjunto de datos de un reporte solo lee: \"INTO\" escribiria sus registros en una tabla"},
      {"select * from invl; delete from invl", "El conjunto de datos de un reporte es una sola sentencia SELECT, no varias"},
      {"select * from invl;\n-- the rest\ndelete from invl", "El conjunto de datos de un reporte es una sola sentencia SELECT, no varias"},
      {"select * from invl /* ; */; drop table invl", "El conjunto de datos de un reporte es una sola sentencia SELECT, no varias"},
      {"drop table invl", "El conjunto de datos de un reporte solo lee: escriba una sola sentencia SELECT"},
      {"empty table invl", "El conjunto de datos de un reporte solo lee: escriba una sola sentencia SELECT"},
  };
  TemplateLibrary library(Db());
  const std::string before = Text(kReceipt);
  h.dialogs.AcknowledgeMessages();
  for (const auto& c : cases) {
    auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [] { return 5; });
    d->Show();
    TypeSql(*d, c.sql);
    const std::size_t said = h.dialogs.Texts().size();
    d->SBDataSql.UserClick();
    EXPECT_EQ(SaidSince(h, said), std::vector<std::string>{c.said}) << c.sql;
    EXPECT_EQ(d->Layout().DataSql, "") << c.sql;
    EXPECT_FALSE(d->Modified()) << c.sql;
  }
  EXPECT_EQ(Text(kReceipt), before);
  kdb::TKDBTable& after = data.Open("invl");
  EXPECT_EQ(after.RecordCount(), 1);
  after.First();
  EXPECT_EQ(after.FieldByName("Ext").AsString(), "5");
  after.Close();
  EXPECT_FALSE(data.Table("invl2").Exists()) << "SELECT ... INTO never ran";
  // The engine's own error for SQL it cannot read reaches the operator.
  auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [] { return 4; });
  d->Show();
  TypeSql(*d, "select Nothing from invl");
  const std::size_t said = h.dialogs.Texts().size();
  d->SBDataSql.UserClick();
  const std::vector<std::string> texts = SaidSince(h, said);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("El conjunto de datos del reporte no se puede leer: ", 0), 0u) << texts[0];
  EXPECT_EQ(d->Layout().DataSql, "");
}

// The designer speaks the screen's language: Spanish on the native screens,
// English once the interface is switched to English.
TEST_F(Designer, ItsMessagesFollowTheScreensLanguage) {
  struct BackToNative {
    ~BackToNative() { ui::App().localizer().SwitchToExt("ntv"); }
  } restore;
  const struct {
    const char* language;
    const char* refused;
    const char* band;
  } cases[] = {
      {"ntv", "El conjunto de datos de un reporte solo lee: escriba una sola sentencia SELECT",
       "La altura de una banda es un numero de milimetros"},
      {"ENU", "A report's data set only reads: write one SELECT statement",
       "A band's height is a number of millimetres"},
  };
  TemplateLibrary library(Db());
  h.dialogs.AcknowledgeMessages();
  for (const auto& c : cases) {
    ui::App().localizer().SwitchToExt(c.language);
    auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [] { return 5; });
    d->Show();
    TypeSql(*d, "delete from invl");
    std::size_t said = h.dialogs.Texts().size();
    d->SBDataSql.UserClick();
    EXPECT_EQ(SaidSince(h, said), std::vector<std::string>{c.refused}) << c.language;
    ASSERT_GT(d->LBBands.Items.Count(), 0);
    d->LBBands.UserSelect(0);
    ui::UserReplaceText(d->EdBandH, "tall");
    said = h.dialogs.Texts().size();
    d->SBBandHeight.UserClick();
    EXPECT_EQ(SaidSince(h, said), std::vector<std::string>{c.band}) << c.language;
  }
}

// The explorer's and the editor's own captions, lists and labels are the
// screen's: Spanish on the native screens, English on the English ones.
TEST_F(Designer, ItsCaptionsListsAndLabelsFollowTheScreensLanguage) {
  struct BackToNative {
    ~BackToNative() { ui::App().localizer().SwitchToExt("ntv"); }
  } restore;
  struct Shown {
    std::string explorer, folders, design, save, undo, itemKind, bandKind, sqlInfo, dict, caption;
  };
  const std::pair<const char*, Shown> cases[] = {
      {"ntv", {"Nueva carpeta", "(todas)", "Disenar", "Guardar", "Deshacer", "Texto", "Grupo",
               "Sin datos propios: la forma que imprime da los registros", "Diccionario de datos",
               std::string("Disenar ") + kReceipt}},
      {"ENU", {"New folder", "(all)", "Design", "Save", "Undo", "Text", "Group",
               "No data of its own: the form that prints it gives the records", "Data dictionary",
               std::string("Design ") + kReceipt}},
  };
  TemplateLibrary library(Db());
  for (const auto& [language, shown] : cases) {
    SCOPED_TRACE(language);
    ui::App().localizer().SwitchToExt(language);
    Explorer();
    EXPECT_EQ(form->SBNewFolder.Caption(), shown.explorer);
    EXPECT_EQ(form->LBFolders.Items[0], shown.folders);
    EXPECT_EQ(form->SBDesign.Caption(), shown.design);
    auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [] { return 5; });
    d->Show();
    EXPECT_EQ(d->Caption(), shown.caption);
    EXPECT_EQ(d->SBSave.Caption(), shown.save);
    EXPECT_EQ(d->SBUndo.Caption(), shown.undo);
    EXPECT_EQ(d->CBKind.Items[0], shown.itemKind);
    EXPECT_EQ(d->CBBandKind.Items[2], shown.bandKind);
    EXPECT_EQ(d->LabSqlInfo.Caption(), shown.sqlInfo);
    EXPECT_EQ(d->LabDict.Caption(), shown.dict);
    // Each band and item is listed with its kind in the screen's words.
    ASSERT_GT(d->LBBands.Items.Count(), 0);
    d->LBBands.UserSelect(0);
    ASSERT_GT(d->LBItems.Items.Count(), 0);
    const std::string item = d->LBItems.Items[0];
    const bool english = std::string(language) == "ENU";
    for (const char* kind : {"Texto", "Campo", "Imagen", "Linea", "Calculo", "Suma", "Codigo de barras"})
      if (english) EXPECT_EQ(item.find(std::string(" - ") + kind), std::string::npos) << item;
    form.reset();
  }
}

// The SQL parser's and executor's details, which the engine gives in
// English, reach the Spanish screens whole in Spanish through the editor's
// data set (the SQL a designer types), with the names and keywords kept;
// the English screens show the engine's own words.
TEST_F(Designer, TheSqlParsersDetailsAreShownInTheScreensLanguage) {
  struct BackToNative {
    ~BackToNative() {
      ui::App().localizer().SwitchToExt("ntv");
      ui::SetMessageWording(nullptr);
    }
  } restore;
  app::InstallErrorWording();
  const struct {
    const char* sql;
    const char* spanish;  // the detail, after the editor's own lead-in
    const char* english;
  } cases[] = {
      {"select Nothing from invl", "Se esperaba nombre de columna pero se encontro Nothing en la sentencia SQL SELECT",
       "Expected column name but instead found Nothing in SELECT SQL statement"},
      {"select * from invl where", "Falta expresion en la sentencia SQL SELECT",
       "Missing expression in SELECT SQL statement"},
      {"select * from invl where Desc", "Se esperaba expresion NULL, Boolean pero se encontro Desc en la sentencia SQL SELECT",
       "Expected NULL, Boolean expression but instead found Desc in SELECT SQL statement"},
      {"select * from invl where Num = 'x' + 1",
       "Se esperaba expresion NULL, FixedChar, GUID, String, Memo, o BLOB pero se encontro 1 en la sentencia SQL SELECT",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 1 in SELECT SQL statement"},
      {"select Desc from invl group by 5", "Se esperaba numero de columna pero se encontro 5 en la sentencia SQL SELECT",
       "Expected column number but instead found 5 in SELECT SQL statement"},
      {"select * from invl where Num in (select Num, Numi from invl)",
       "Una subconsulta IN no puede tener mas de 1 columna en la sentencia SQL SELECT",
       "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL statement"},
      {"select count(*) from invl having count(*) > 1",
       "Para usar la clausula HAVING hace falta una clausula GROUP BY en la sentencia SQL SELECT",
       "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement"},
      {"select * from invl a, invl a", "Nombre de tabla o de correlacion de tabla a repetido en la sentencia SQL SELECT",
       "Duplicate table or table correlation name a in SELECT SQL statement"},
      {"select sum(sum(Ext)) from invl", "Funciones de agregado anidadas de forma no valida en la sentencia SQL SELECT",
       "Invalid nesting of aggregate functions in SELECT SQL statement"},
      {"select Num from invl union select Num, Numi from invl",
       "El numero de columnas de las consultas de una operacion UNION, INTERSECT o EXCEPT debe coincidir en la "
       "sentencia SQL SELECT",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match in SELECT SQL "
       "statement"},
      {"select * from invl where Num between 1", "Falta AND en la sentencia SQL SELECT", "Missing AND in SELECT SQL statement"},
      {"select cast(Num as nothing) from invl", "Se esperaba tipo de dato SQL pero se encontro nothing en la sentencia SQL SELECT",
       "Expected SQL data type but instead found nothing in SELECT SQL statement"},
      {"select extract(fortnight from Num) from invl",
       "Se esperaba YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, o MSECOND pero se encontro "
       "fortnight en la sentencia SQL SELECT",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "fortnight in SELECT SQL statement"},
  };
  TemplateLibrary library(Db());
  h.dialogs.AcknowledgeMessages();
  for (const auto& c : cases) {
    for (const bool english : {false, true}) {
      ui::App().localizer().SwitchToExt(english ? "ENU" : "ntv");
      auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [] { return 5; });
      d->Show();
      TypeSql(*d, c.sql);
      const std::size_t said = h.dialogs.Texts().size();
      d->SBDataSql.UserClick();
      const std::vector<std::string> texts = SaidSince(h, said);
      ASSERT_EQ(texts.size(), 1u) << c.sql;
      const std::string detail = english ? std::string("SQL parsing error - ") + c.english
                                         : std::string("error de sintaxis SQL - ") + c.spanish;
      EXPECT_NE(texts[0].find(detail + (english ? " at line " : " en la linea ")), std::string::npos)
          << c.sql << "\n" << texts[0];
      if (!english)
        for (const char* word : {"Expected", "Missing", " in ", "statement", "found", "clause", "column "})
          EXPECT_EQ(texts[0].find(word), std::string::npos) << word << " in " << texts[0];
    }
  }
}

// A template another program left damaged cannot be drawn: the explorer's
// label says why in the screen's language.
TEST_F(Designer, TheExplorersLabelSaysWhyATemplateCannotBeDrawnInTheScreensLanguage) {
  struct BackToNative {
    ~BackToNative() { ui::App().localizer().SwitchToExt("ntv"); }
  } restore;
  kdb::TKDBTable& rf = data.Open("ReportFile");
  apptest::ShopData::Append(rf, {{"RepName", "Roto"}, {"Report", "{\"format\": 0, \"bands\": []}"}});
  rf.Close();
  const std::pair<const char*, const char*> cases[] = {
      {"ntv", "Roto (26 bytes): La plantilla de reporte \"Roto\" esta danada: version de formato 0"},
      {"ENU", "Roto (26 bytes): Report template \"Roto\" is damaged: format version 0"},
  };
  for (const auto& [language, says] : cases) {
    ui::App().localizer().SwitchToExt(language);
    Explorer();
    Choose("Roto");
    EXPECT_EQ(form->LabInfo.Caption(), says);
    EXPECT_TRUE(form->PageImage.Picture().empty());
    form.reset();
  }
}

TEST_F(Designer, OnlyAnOperatorOfRankFourChangesTheDataSet) {
  TemplateLibrary library(Db());
  h.dialogs.AcknowledgeMessages();
  for (int rank : {0, 3}) {
    auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt, [rank] { return rank; });
    d->Show();
    EXPECT_TRUE(d->MemoSql.ReadOnly()) << rank;
    d->MemoSql.Lines.Add("select * from invl");
    const std::size_t said = h.dialogs.Texts().size();
    d->SBDataSql.UserClick();
    EXPECT_EQ(SaidSince(h, said), std::vector<std::string>{"Operator not allowed"}) << rank;
    EXPECT_EQ(d->Layout().DataSql, "") << rank;
  }
}

TEST_F(Designer, ADamagedTemplateIsNeverStored) {
  kdb::TKDBTable& rf = data.Open("ReportFile");
  const std::string before = rpt::StoredTemplateText(rf, kReceipt);
  EXPECT_THROW(rpt::StoreTemplate(rf, kReceipt, "{\"format\": 2, \"bands\": []}"), rpt::ReportError);
  EXPECT_EQ(rpt::StoredTemplateText(rf, kReceipt), before);
  rf.Close();
}

TEST_F(Designer, PictureOfTheDesignerAddingASumToAReceipt) {
  apptest::QtPictures qt("report-designer");
  TemplateLibrary library(Db());
  auto d = ui::CreateForm<TRepDesignerF>(library, kReceipt);
  d->Show();
  ui::UserChooseText(d->CBTable, "invl");
  for (std::size_t b = 0; b < d->Layout().Bands.size(); ++b)
    if (d->Layout().Bands[b].Kind == rpt::BandKind::Summary) d->LBBands.UserSelect(int(b));
  ui::UserChooseText(d->CBKind, "Suma");
  d->SBAdd.UserClick();
  d->LBFields.UserSelect(d->LBFields.Items.IndexOf("Ext"));
  const std::string path = qt.Picture(*d, "designer_sum.png", 1016, 700);
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Kept under the build folder, where a person looks at it.
    const std::filesystem::path keep = exe.parent_path().parent_path() / "pictures";
    std::filesystem::create_directories(keep);
    std::filesystem::copy_file(path, keep / "designer_sum.png", std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_TRUE(d->Modified());
}

TEST_F(Designer, PictureOfTheExplorerWithATemplateOpen) {
  apptest::QtPictures qt("report-explorer");
  Explorer();
  Choose(kReceipt);
  qt.Picture(*form, "report_explorer.png", 980, 640);
}

}  // namespace
