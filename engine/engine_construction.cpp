// The engine's start-up: the worker (which checks the Windows version and
// finds the system folders), the carried databases, then the target
// programs, which are narrowed by the database types just read.
//
// The work runs in the constructor's body, after every member exists: an
// exception from a step (the description reader has no handler) leaves the
// constructor with the worker released by its owner.
#include "engine/dodbinstall.h"

#include <memory>

TDoDbInstallThings::TDoDbInstallThings() {
    FileOp = std::make_unique<MyFileOp>();
    LoadEmbeddedDatabases();
    DetectInstalledCadApps();
}

void TDoDbInstallThings::LoadEmbeddedDatabases() { DatabasesByType = FileOp->ReadEmbeddedDatabases(); }
