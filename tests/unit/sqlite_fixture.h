// A fresh, migrated SQLite database per test, removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "api/db.h"
#include "api/schema.h"

namespace harvella::testing {

class SqliteDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's full name keep tests that run in parallel out of each other's
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("harvella-unit-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, so the migration starts
    // from an empty database.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto storage = api::openSqlite((dir_ / "harvella.db").string());
    api::migrate(*storage);
    db_ = std::make_unique<api::Db>(std::move(storage));
  }
  void TearDown() override {
    // The database object must go before its files are deleted beneath it.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<api::Db> db_;
};

}  // namespace harvella::testing
