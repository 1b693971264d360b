#pragma once
// Printing a report window's picture: the window's client area, stretched
// to the printer size its member asks for, handed to the printer as a
// padded device-independent bitmap (window_image.h) placed at the page's
// top left corner.

#include <string>
#include <vector>

#include "platform/report/report.h"
#include "platform/ui/form.h"
#include "reports/window_image.h"

namespace reports {

// The page that prints `form` at `size` (a letter page; the picture at 0,0).
rpt::Document WindowPictureDocument(ui::Form& form, const PictureSize& size);
// Prints it on `printer` ("" = the default printer).
void PrintWindowPicture(ui::Form& form, const PictureSize& size, const std::string& printer, int copies);

// "Print" of the report windows: hides `buttons` so that they are not in
// the picture, asks for the printer, prints the picture when confirmed, and
// shows the buttons again whatever happens (a failed print included, so a
// window is never left without its Close button).
void PrintWindowWithoutButtons(ui::Form& form, const std::vector<ui::Control*>& buttons, const PictureSize& size);

}  // namespace reports
