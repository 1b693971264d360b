/*
 * Shows a laid-out document page by page in a modal form. The buttons and the zoom box lead to
 * ShowPage, which draws the page at the current zoom, writes it as a PNG into a private folder and
 * points the image control at that file. Printing, PDF and mail work from the document itself, not
 * from the picture. InstallPreview registers a function that creates the form, applies the
 * report's start settings and runs it.
 */
#include "platform/report/preview.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/report/render.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/localizer.h"

namespace rpt {

namespace {
// Must stay in ascending order, because StartAt searches it with lower_bound, and must match the
// captions in CBZoom.Items position by position.
const double kZooms[] = {0.5, 0.75, 1.0, 1.5, 2.0};
constexpr int kMaxWidth = 1000, kMaxHeight = 760, kBarHeight = 34;
}  // namespace

TReportPreviewF::TReportPreviewF(std::shared_ptr<const Document> doc, std::string printer, int copies)
    : ui::Form("TReportPreviewF", "ReportPreviewF"), doc_(std::move(doc)), printer_(std::move(printer)),
      copies_(copies) {
  Caption = doc_->Title.empty() ? doc_->TemplateName : doc_->Title;
  ToolBar.SetBounds(0, 0, kMaxWidth, kBarHeight);
  int x = 4;
  for (ui::SpeedButton* b : {&SBFirst, &SBPrior, &SBNext, &SBLast}) {
    b->SetBounds(x, 4, 28, 26);
    x += 30;
  }
  CBZoom.SetBounds(x + 6, 6, 70, 22);
  // A copy for this form, since StartAt may add a zoom to it.
  zooms_.assign(std::begin(kZooms), std::end(kZooms));
  CBZoom.Items = {"50%", "75%", "100%", "150%", "200%"};
  CBZoom.ItemIndex = 2;
  x += 82;
  // Set before the buttons are laid out: the loop skips a hidden button, so the ones after it
  // close the gap.
  SBMail.Visible = bool(GetMailSend());
  for (ui::SpeedButton* b : {&SBPrint, &SBPdf, &SBMail, &SBClose}) {
    if (!b->Visible) continue;
    b->SetBounds(x, 4, 70, 26);
    x += 72;
  }
  LabPage.SetBounds(x + 8, 10, 140, 16);
  SBFirst.OnClick = [this](ui::Component*) { ShowPage(0); };
  // No range check is needed here, because ShowPage clamps the index.
  SBPrior.OnClick = [this](ui::Component*) { ShowPage(page_ - 1); };
  SBNext.OnClick = [this](ui::Component*) { ShowPage(page_ + 1); };
  SBLast.OnClick = [this](ui::Component*) { ShowPage(PageCount() - 1); };
  CBZoom.OnChange = [this](ui::Component*) { ShowPage(page_); };
  CBZoom.OnSelect = CBZoom.OnChange;
  SBPrint.OnClick = [this](ui::Component*) { PrintClick(); };
  SBPdf.OnClick = [this](ui::Component*) { PdfClick(); };
  SBMail.OnClick = [this](ui::Component*) { MailClick(); };
  SBClose.OnClick = [this](ui::Component*) { ModalResult = ui::mrCancel; };
  std::string pattern = (std::filesystem::temp_directory_path() / "kalvo-preview-XXXXXX").string();
  // mkdtemp writes the real name over the XXXXXX. The folder has to exist before the first
  // ShowPage, which saves its picture there.
  if (::mkdtemp(pattern.data()) == nullptr) throw ReportError("No temporary folder for the preview");
  folder_ = pattern;
  ShowPage(0);
}

TReportPreviewF::~TReportPreviewF() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

double TReportPreviewF::Zoom() const {
  const int i = CBZoom.ItemIndex;
  // Without a valid selection the page shows at 100 %.
  return i >= 0 && i < int(zooms_.size()) ? zooms_[size_t(i)] : 1.0;
}

void TReportPreviewF::StartAt(double zoom, int width, int height) {
  if (zoom > 0) {
    // The small tolerance lets a zoom that differs by rounding match its list entry. 1.25 finds
    // 1.5 at index 3, so "125%" goes in there, in the box and in zooms_ alike.
    auto at = std::lower_bound(zooms_.begin(), zooms_.end(), zoom - 1e-9);
    if (at == zooms_.end() || std::abs(*at - zoom) > 1e-9) {
      CBZoom.Items.Insert(int(at - zooms_.begin()), std::to_string(int(std::lround(zoom * 100))) + "%");
      // Inserting can invalidate iterators, so the position is taken again from the result; the
      // index below relies on it.
      at = zooms_.insert(at, zoom);
    }
    CBZoom.ItemIndex = int(at - zooms_.begin());
  }
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  ShowPage(page_);
}

void TReportPreviewF::ShowPage(int index) {
  if (PageCount() == 0) {
    LabPage.Caption = ui::App().localizer().English() ? "No pages" : "Sin paginas";
    return;
  }
  // Keeps the index within the document; the empty document has left above, as clamp needs a lower
  // bound not above the upper one.
  page_ = std::clamp(index, 0, PageCount() - 1);
  const QImage img = RenderPageImage(*doc_, page_, Zoom());
  // A new file per picture: the image control shows a file by its name.
  static int serial = 0;
  const std::string file = folder_ + "/page" + std::to_string(++serial) + ".png";
  // Light compression: the file lives only while the page is shown.
  if (!img.save(QString::fromStdString(file), "PNG", 80)) throw ReportError("The preview picture cannot be written");
  // The previous picture goes once the new one is written, so a failed save leaves the shown file
  // in place.
  if (!pageFile_.empty()) std::remove(pageFile_.c_str());
  pageFile_ = file;
  PageImage.SetBounds(0, kBarHeight, img.width(), img.height());
  PageImage.Picture = file;
  // Both sizes must be set to fix the window. Otherwise it follows the picture: an 816 x 1056 page
  // gives a window of 816 x 760, the height being capped.
  if (width_ > 0 && height_ > 0)
    SetBounds(Left, Top, width_, height_);
  else
    SetBounds(Left, Top, std::min(kMaxWidth, std::max(img.width(), 700)), std::min(kMaxHeight, img.height() + kBarHeight));
  LabPage.Caption = (ui::App().localizer().English() ? "Page " : "Pagina ") + std::to_string(page_ + 1) +
                    (ui::App().localizer().English() ? " of " : " de ") + std::to_string(PageCount());
  // Paging stops at both ends; a single page disables the four buttons.
  SBFirst.Enabled = SBPrior.Enabled = page_ > 0;
  SBNext.Enabled = SBLast.Enabled = page_ + 1 < PageCount();
}

void TReportPreviewF::PrintClick() {
  // The dialog works on copies, so its choices don't change the form's defaults for the next
  // click.
  std::string printer = printer_;
  int copies = copies_;
  if (!ui::PrintDialog(printer, copies)) return;
  try {
    PrintDocument(*doc_, printer, copies);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TReportPreviewF::PdfClick() {
  auto path = ui::SaveFileDialog("Guardar como PDF", "PDF (*.pdf)|*.pdf", {}, doc_->TemplateName + ".pdf");
  if (!path) return;
  try {
    WritePdfFile(*doc_, *path);
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void TReportPreviewF::MailClick() {
  const MailSend& send = GetMailSend();
  if (!send) return;
  try {
    send({doc_->Title.empty() ? doc_->TemplateName : doc_->Title, doc_->TemplateName + ".pdf", RenderPdf(*doc_)});
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what());
  }
}

void InstallPreview() {
  SetPreviewShow([](Report& r, std::shared_ptr<const Document> doc) {
    // The form shares ownership of the document, which therefore lives as long as the preview.
    auto f = ui::CreateForm<TReportPreviewF>(std::move(doc), r.PrinterName, r.Copies);
    if (r.PreviewZoom > 0 || (r.PreviewWidth > 0 && r.PreviewHeight > 0))
      f->StartAt(r.PreviewZoom, r.PreviewWidth, r.PreviewHeight);
    f->ShowModal();
  });
}

}  // namespace rpt
