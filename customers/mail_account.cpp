/*
 * Turns the settings row into the account a message is sent with, filling gaps in port and sender,
 * and separately writes amounts as dollar text.
 */
#include "customers/mail_account.h"
#include "app/trim.h"

#include <cstdlib>

namespace customers {

ShopMail ShopMailOf(kdb::TKDBTable& emailConf, const std::string& caFile, bool verifyCertificate) {
  if (!emailConf.Active()) emailConf.Open();
  emailConf.First();
  ShopMail m;
  if (emailConf.Eof()) return m;
  m.Server.Host = Trim(emailConf.FieldByName("Host").AsString());
  m.Server.Port = emailConf.FieldByName("FillerN").AsInteger();
  // An unset port counts as 465, and it must be settled before Mode, which follows from it: 465
  // gives ImplicitTls, 587 gives StartTls.
  if (m.Server.Port <= 0) m.Server.Port = 465;
  m.Server.Mode = m.Server.Port == 465 ? devices::MailServer::ImplicitTls : devices::MailServer::StartTls;
  m.Server.UserName = Trim(emailConf.FieldByName("UserName").AsString());
  m.Server.Password = emailConf.FieldByName("Password").AsString();
  m.Server.CaFile = caFile;
  m.Server.VerifyCertificate = verifyCertificate;
  m.From = Trim(emailConf.FieldByName("From").AsString());
  if (m.From.empty()) m.From = m.Server.UserName;
  return m;
}

std::string MoneyText(kdb::Currency value) {
  const kdb::Currency c = value.RoundToCents();
  std::int64_t cents = c.Raw() / 100;
  const bool negative = cents < 0;
  if (negative) cents = -cents;
  std::string whole = std::to_string(cents / 100);
  // Works from the right, so a comma put in doesn't shift the places still to come: "1234567"
  // becomes "1234,567" at 4, then "1,234,567" at 1.
  for (int i = int(whole.size()) - 3; i > 0; i -= 3) whole.insert(size_t(i), ",");
  const int rest = int(cents % 100);
  std::string text = "$" + whole + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
  return negative ? "(" + text + ")" : text;
}


}  // namespace customers
