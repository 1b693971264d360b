#pragma once
// The shop's receipt, work-ticket, tag, coupon, promotion and warning
// layouts as the program ships them: one per template name that the
// receipt printer's letter, the interface language and the tag method ask
// for, each on its paper (80 mm and 3.5 in rolls, Letter sheets). They are
// stored in the data folder's ReportFile; a shop may replace any of them.

#include <string>
#include <vector>

#include "platform/report/template.h"

namespace kdb {
class TDataSet;
}

namespace counter {

// Names of the layouts that are not receipts (the window's own reports).
inline constexpr const char* kWorkTicketTemplate = "WorkTicket";
inline constexpr const char* kEWorkTicketTemplate = "EWorkTicket";
inline constexpr const char* kWarningTemplate = "Warning";
inline constexpr const char* kPromoTemplate = "Promo";
inline constexpr const char* kCouponTemplate = "Coupon";
inline constexpr const char* kAltMsgTemplate = "AltMsg";
// The drawer report: a slip whose printing opens the drawer.
inline constexpr const char* kDrawerTemplate = "cashd";
inline constexpr const char* kTagStripTemplate = "TagStrip";     // one tag per copy
inline constexpr const char* kTagStripBTemplate = "TagStripB";   // the same, with a bar code
inline constexpr const char* kTagJTemplate = "TagJ";             // the tag of method J
inline constexpr const char* kTagListTemplate = "TagList";       // a strip of the ticket's tag rows
inline constexpr const char* kTagListSmTemplate = "TagListSm";
inline constexpr const char* kTagStarTemplate = "TagStar";
inline constexpr const char* kTagStarSTemplate = "TagStarS";
inline constexpr const char* kTagBlankTemplate = "TagBlank";

// Every layout the program ships, by name.
std::vector<rpt::Template> ShippedTemplates();
// The shipped layout of that name (case-insensitive); throws rpt::ReportError.
rpt::Template ShippedTemplate(const std::string& name);

// Writes every shipped layout into the open ReportFile dataset, replacing
// rows of the same name.
void StoreShippedTemplates(kdb::TDataSet& reportFile);

// The named events the receipts' layouts use (the window binds them all).
const std::vector<std::string>& ReceiptEventNames();

}  // namespace counter
