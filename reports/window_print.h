#pragma once
// Printing a report window's picture: the window's client area, stretched
// to the printer size its member asks for, handed to the printer as a
// padded device-independent bitmap (window_image.h) placed at the page's
// top left corner.

#include <string>

#include "platform/report/report.h"
#include "platform/ui/form.h"
#include "reports/window_image.h"

namespace reports {

// The page that prints `form` at `size` (a letter page; the picture at 0,0).
rpt::Document WindowPictureDocument(ui::Form& form, const PictureSize& size);
// Prints it on `printer` ("" = the default printer).
void PrintWindowPicture(ui::Form& form, const PictureSize& size, const std::string& printer, int copies);

}  // namespace reports
