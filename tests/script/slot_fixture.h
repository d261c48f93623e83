// The save slots' small world: a save folder of the test's own, an empty
// catalogue, slot files and thumbnails written by the real writers, and a
// file system that can make a file busy or a copy fail.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/shell_fixture.h"
#include "files/file_names.h"
#include "graphics/d3d_texture.h"
#include "platform/image.h"
#include "platform/path.h"
#include "platform/text.h"
#include "script/save_image.h"
#include "script/save_slots.h"
#include "script/slot_catalogue.h"
#include "script/slot_files.h"

namespace slot_test {

namespace fs = std::filesystem;

// The disk, with failures on demand: each rule answers an error for the
// operation on a path (by its file name) a number of times, or always.
class faulty_files_t : public disk_slot_file_system_t {
public:
  struct rule_t {
    platform::err::code_t code = 0;
    int times = -1; // -1: always
  };
  std::map<std::string, rule_t> remove_rules,
      copy_rules; // by destination's file name
  int removes = 0, copies = 0, waits = 0;

  platform::err::code_t remove(std::u16string_view path) override {
    ++removes;
    if (const auto code = fire(remove_rules, path))
      return code;
    return disk_slot_file_system_t::remove(path);
  }
  platform::err::code_t copy(std::u16string_view destination,
                             std::u16string_view source) override {
    ++copies;
    if (const auto code = fire(copy_rules, destination))
      return code;
    return disk_slot_file_system_t::copy(destination, source);
  }
  void wait(std::uint32_t) override { ++waits; }

private:
  static platform::err::code_t fire(std::map<std::string, rule_t> &rules,
                                    std::u16string_view path) {
    const std::string name =
        platform::path::to_native(path).filename().string();
    auto it = rules.find(name);
    if (it == rules.end() || it->second.times == 0)
      return 0;
    if (it->second.times > 0)
      --it->second.times;
    return it->second.code;
  }
};

class SlotTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    file_roots_t roots = DefaultFileNameRoots();
    roots.saved_games = home_ / "saved";
    SetFileNameRoots(roots);
    ResetSlotCatalogue();
    SetSlotFileSystem(&files_);
  }
  void TearDown() override {
    SetSlotFileSystem(nullptr);
    ResetSlotCatalogue();
    SetFileNameRoots(DefaultFileNameRoots());
    ShellTest::TearDown();
  }

public:
  static fs::path native(const std::u16string &game_path) {
    return platform::path::resolve_absolute(game_path).path;
  }
  static bool exists(const std::u16string &game_path) {
    return platform::path::resolve_absolute(game_path).found();
  }
  static std::vector<std::uint8_t> bytes(const std::u16string &game_path) {
    std::ifstream in(native(game_path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>()};
  }
  static void put_bytes(const std::u16string &game_path,
                        const std::vector<std::uint8_t> &data) {
    const fs::path p = platform::path::to_native(game_path);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }

  // A slot file as a save point writes it, with that title.
  static void write_slot(std::int32_t slot, const std::u16string &title,
                         std::uint32_t marker = save_used_marker) {
    SaveImage image;
    image.header.set_marker(marker);
    image.header.set_title(title);
    image.header.set_product_code(save_product_code);
    ASSERT_TRUE(WriteSaveFile(SlotFileName(slot), image));
  }
  // Sets a file's last-write time to a file time (100 ns since 1601, UTC).
  static void set_file_time(const std::u16string &game_path,
                            std::uint64_t file_time) {
    using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto sys = std::chrono::sys_time<ticks>(
        ticks(static_cast<std::int64_t>(file_time - 116444736000000000ull)));
    fs::last_write_time(native(game_path),
                        std::chrono::file_clock::from_sys(sys));
  }

  // A picture of w by h, each pixel its own colour, as a snapshot gives it.
  static platform::image::picture_t picture(std::uint32_t w, std::uint32_t h) {
    auto p =
        platform::image::picture_t::make(w, h, platform::gpu::fmt::x8r8g8b8);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t c = 0xFF000000u | (x * 7 & 0xFF) << 16 |
                                (y * 5 & 0xFF) << 8 | ((x + y) & 0xFF);
        std::memcpy(p.pixels.data() + y * p.pitch + x * 4, &c, 4);
      }
    return p;
  }
  static void write_thumbnail(std::int32_t slot, std::uint32_t w = 32,
                              std::uint32_t h = 18,
                              std::u16string_view caption = u"caption") {
    const auto p = picture(w, h);
    ASSERT_EQ(SaveSlotThumbnailPicture(slot, &p, false, caption), 0);
  }
  // The slot of the record in a thumbnail file, or -1 without one.
  static std::int64_t record_slot(const std::u16string &game_path) {
    const std::vector<std::uint8_t> file = bytes(game_path);
    if (file.size() < 54 + thumbnail_record_size)
      return -1;
    const std::uint64_t at = ThumbnailRecordOffset(file);
    std::uint32_t slot = 0;
    std::memcpy(&slot, file.data() + at + 12, 4);
    return slot;
  }

protected:
  faulty_files_t files_;
};

} // namespace slot_test
