#pragma once
// The shop's mail account (the one EmailConf row) as the forms of the
// client lists, statements and invoices by client send with it: always
// over TLS, implicit on port 465 and STARTTLS required elsewhere, the
// server's certificate checked unless the shop turned that off. The
// password only ever goes to the mail connection.

#include <string>

#include "app/trim.h"
#include "engine/dataset/kdb_table.h"
#include "platform/devices/mail.h"

namespace customers {

struct ShopMail {
  devices::MailServer Server;
  std::string From;  // the account's sender address (From, else the user name)
};

// Reads the first EmailConf row of the open or closed table; `caFile` are
// the trusted certificates (empty: the system's store).
ShopMail ShopMailOf(kdb::TKDBTable& emailConf, const std::string& caFile, bool verifyCertificate = true);

// Money as the statements and invoices write it: "$1,234.50", negatives in
// brackets "($12.00)"; two decimals.
std::string MoneyText(kdb::Currency value);

using app::Trim;  // the text without the blanks at either end

}  // namespace customers
