// Versioned schema migrations for both engines.
#pragma once
#include "api/storage.h"

namespace harvella::api {

// Creates and upgrades the schema to the newest version; safe to run at every
// start and from several processes at once.
void migrate(Storage& s);
// The version the database is at (0 for an empty database).
int schemaVersion(Storage& s);
// The newest version this build knows.
int latestSchemaVersion();

}  // namespace harvella::api
