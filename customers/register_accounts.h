#pragma once
// Registers the forms of client mail, lists and accounts by class name.

namespace customers {

void RegisterAccountForms();

}  // namespace customers
