#pragma once
// Installs the SQL layer's expression services in the cursor's seam
// (SQLServices()), so that what the cursor asks of expressions (computed
// fields, filter texts and their optimisation) runs through this layer, and
// makes StatementFactory() create SQL statement managers. Called once at engine start by the
// layer above; calling it again changes nothing.

namespace kdb {

void InstallSQLServices();

}  // namespace kdb
