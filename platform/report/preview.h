// The report preview: a form showing one page at a time, with paging,
// zoom, printing, saving as PDF and sending by mail. Only the page shown is
// drawn, so a long report costs no more than its laid-out items.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/report.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace rpt {

class TReportPreviewF : public ui::Form {
 public:
  explicit TReportPreviewF(std::shared_ptr<const Document> doc, std::string printer = {}, int copies = 1);
  ~TReportPreviewF() override;

  int PageIndex() const { return page_; }
  int PageCount() const { return int(doc_->Pages.size()); }
  double Zoom() const;
  // The picture file of the page shown.
  const std::string& PageFile() const { return pageFile_; }
  // Where the preview starts: the zoom (1.0 = 100 %; a zoom not in the
  // list joins it in its place) and the window's size in pixels (0 sizes
  // the window to the page, as without a start). Shows the page again.
  void StartAt(double zoom, int width = 0, int height = 0);

  ui::Panel ToolBar{this, "ToolBar"};
  ui::SpeedButton SBFirst{&ToolBar, "SBFirst", "|<"};
  ui::SpeedButton SBPrior{&ToolBar, "SBPrior", "<"};
  ui::SpeedButton SBNext{&ToolBar, "SBNext", ">"};
  ui::SpeedButton SBLast{&ToolBar, "SBLast", ">|"};
  ui::ComboBox CBZoom{&ToolBar, "CBZoom"};
  ui::SpeedButton SBPrint{&ToolBar, "SBPrint", "Imprimir"};
  ui::SpeedButton SBPdf{&ToolBar, "SBPdf", "PDF"};
  ui::SpeedButton SBMail{&ToolBar, "SBMail", "Correo"};
  ui::SpeedButton SBClose{&ToolBar, "SBClose", "Cerrar"};
  ui::Label LabPage{&ToolBar, "LabPage"};
  ui::Image PageImage{this, "PageImage"};

 private:
  void ShowPage(int index);
  void PrintClick();
  void PdfClick();
  void MailClick();

  std::shared_ptr<const Document> doc_;
  std::string printer_;
  int copies_;
  int page_ = -1;
  std::string folder_, pageFile_;
  std::vector<double> zooms_;
  int width_ = 0, height_ = 0;  // a fixed window size; 0: the page's
};

// Makes screen reports open the preview modally (the program's start-up
// calls it; headless tests script the "TReportPreviewF" form).
void InstallPreview();

}  // namespace rpt
