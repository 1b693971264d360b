// System variables of a report template: the page number and the page
// count, known only once every page is laid out. A "sysvar" item keeps its
// variable's name in `Field` and its text in `Format` ("Pagina %d de %d").
#pragma once

#include <optional>
#include <string>

#include "platform/report/template.h"

namespace rpt {

// The item kind of system variables, after the kinds ItemKind names.
inline constexpr ItemKind kSysVarItem = ItemKind(int(ItemKind::Barcode) + 1);

enum class SysVarKind { PageNo, PageCount, PageNoDesc };

// "PageNo", "PageCount", "PageNoDesc" (without regard to case); nothing
// for another name.
std::optional<SysVarKind> SysVarNamed(const std::string& name);

// The text of a system variable on page `page` (from 1) of `pages`: each
// "%d" of `format` takes the next number (page number, then page count for
// PageNoDesc), "%%" is a percent sign; anything else stays as it is. An
// empty format is "%d" ("Page %d of %d" for PageNoDesc).
std::string SysVarText(SysVarKind var, const std::string& format, int page, int pages);

}  // namespace rpt
