// The settings of a server started by a test over its engine's database:
// fast password hashing and a fixed public address.
#pragma once

#include "fixtures.h"
#include "server/app.h"

namespace harvella::testing {

inline Settings serverSettings(TestDatabase& database) {
  Settings s;
  s.dataDir = database.dataDir();
  s.databaseUrl = database.url();
  s.fastHashing = true;
  s.baseUrl = "http://shop.test";
  return s;
}

}  // namespace harvella::testing
