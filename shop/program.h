#pragma once
// What the running program sets up once before its main block: every
// form by class name, and the screen device of printed reports.

namespace app {

// Registers the counter's controllers and every form the menus open by
// class name, and makes a report sent to the screen open its preview.
void InstallProgram();

}  // namespace app
