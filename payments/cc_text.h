#pragma once
// Small text helpers of the card dialog, its gateways and the sales-tax
// lottery request. Free of Qt.

#include <string>

#include "app/trim.h"

namespace payments::cc {

using app::Trim;  // the text without the blanks at either end
std::string Upper(const std::string& s);
// Escapes & < > " ' for XML text and attribute values.
std::string XmlEscape(const std::string& s);
// Undoes XmlEscape (and numeric character references of ASCII).
std::string XmlUnescape(const std::string& s);
// The text of the first element <name ...>text</name> (attributes allowed);
// "" and *found false when there is none.
std::string Element(const std::string& xml, const std::string& name, bool* found = nullptr);
// "<![CDATA[x]]>" gives x; any other text is returned as it is.
std::string StripCdata(const std::string& s);

}  // namespace payments::cc
