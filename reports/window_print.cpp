/*
 * Takes a picture of a form and prints it as a one-page document. The picture passes through a
 * temporary PNG, is stretched to printer pixels, and becomes a BMP placed on the page in
 * millimetres. PrintWindowWithoutButtons wraps these steps with the printer dialog and the hiding
 * of buttons.
 */
#include "reports/window_print.h"

#include <stdlib.h>

#include <QImage>
#include <filesystem>
#include <memory>

#include "platform/qt/qt_bridge.h"
#include "platform/ui/dialogs.h"

namespace reports {

namespace {

QImage WindowPicture(ui::Form& form) {
  // The picture goes through a folder of our own, never a guessable name
  // in the shared temporary folder.
  std::string folder = (std::filesystem::temp_directory_path() / "kalvo-report-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so `folder` names the real directory
  // from here on.
  if (::mkdtemp(folder.data()) == nullptr) throw rpt::ReportError("No temporary folder for the window's picture");
  QImage img;
  try {
    const std::string png = folder + "/window.png";
    ui::qt::SaveFormImage(form, png);
    img.load(QString::fromStdString(png));
  } catch (...) {
    // The error_code form of remove_all does not throw for a failed removal, so the exception
    // under way is the one that reaches the caller.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    throw;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  // QImage::load reports failure by leaving the image null, not by throwing, so this is tested
  // once the folder is gone.
  if (img.isNull()) throw rpt::ReportError("No picture of the window \"" + form.Name() + "\"");
  return img;
}

}  // namespace

rpt::Document WindowPictureDocument(ui::Form& form, const PictureSize& size) {
  // RGB32 holds each pixel as 0xffRRGGBB, the layout BitmapAsDib reads.
  const QImage stretched = WindowPicture(form)
                               .scaled(size.PrinterWidth, size.PrinterHeight, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32);
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t(stretched.width()) * std::size_t(stretched.height()));
  for (int y = 0; y < stretched.height(); ++y) {
    // Copied row by row through constScanLine, which leaves out any padding between rows.
    const auto* line = reinterpret_cast<const QRgb*>(stretched.constScanLine(y));
    pixels.insert(pixels.end(), line, line + stretched.width());
  }
  const std::vector<std::uint8_t> bmp =
      DibAsBmpFile(BitmapAsDib(stretched.width(), stretched.height(), pixels));
  rpt::Placed p;
  p.Kind = rpt::ItemKind::Image;
  p.Name = "Window";
  p.X = 0;
  p.Y = 0;
  p.Width = size.WidthMm;
  p.Height = size.HeightMm;
  p.Picture = std::make_shared<const std::string>(bmp.begin(), bmp.end());
  rpt::Document doc;
  doc.TemplateName = "Window: " + form.Name();
  doc.Title = form.Name();
  doc.Pages.push_back({{p}});
  return doc;
}

void PrintWindowPicture(ui::Form& form, const PictureSize& size, const std::string& printer, int copies) {
  rpt::PrintDocument(WindowPictureDocument(form, size), printer, copies);
}

void PrintWindowWithoutButtons(ui::Form& form, const std::vector<ui::Control*>& buttons, const PictureSize& size) {
  std::vector<bool> shown;
  for (ui::Control* b : buttons) {
    // The earlier state is noted before hiding, so a button that was already hidden stays hidden
    // afterwards.
    shown.push_back(b->Visible());
    b->Visible = false;
  }
  auto restore = [&] {
    for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i]->Visible = shown[i];
  };
  try {
    std::string printer;
    int copies = 1;
    // Cancelling the dialog prints nothing and still goes on to the restore below.
    if (ui::PrintDialog(printer, copies)) PrintWindowPicture(form, size, printer, copies);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace reports
