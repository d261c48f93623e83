// Points the settings store at a fresh folder of its own for one test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"

// Holds one test's settings folder for as long as the object lives. The constructor clears the
// path and makes settings.json in it the store file; the destructor gives the store an empty path
// before it deletes the folder.
class scoped_registry_t {
public:
    // The process id and test name keep parallel runs apart. current_test_info() is null outside a
    // running test, so construct this only inside one.
    explicit scoped_registry_t(const std::string& tag)
        : dir_(std::filesystem::temp_directory_path() /
               ("h7_" + tag + "_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // Only clears leftovers; the folder itself is not created here.
        std::filesystem::remove_all(dir_);
        platform::registry::set_store_file(dir_ / "settings.json");
    }
    ~scoped_registry_t() {
        platform::registry::set_store_file({});
        std::filesystem::remove_all(dir_);
    }
    scoped_registry_t(const scoped_registry_t&) = delete;
    scoped_registry_t& operator=(const scoped_registry_t&) = delete;
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path file() const { return dir_ / "settings.json"; }

private:
    std::filesystem::path dir_;
};
