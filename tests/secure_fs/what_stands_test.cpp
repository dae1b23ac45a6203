// What a command says stands after it saved files: the count in the form its number takes, in
// English and in Russian.

#include "secure_fs/what_stands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/env.hpp"

namespace zub::secure_fs {
namespace {

TEST(WhatStands, FilesSavedTakeTheFormOfTheirCount) {
  test::SandboxDataDir data;
  std::filesystem::create_directories(data.data_dir());
  const struct {
    bool english;
    std::size_t count;
    std::string said;
  } cases[] = {
      {true, 1, "1 file is saved in 'out'"}, {true, 2, "2 files are saved in 'out'"},
      {true, 21, "21 files are saved in 'out'"}, {true, 0, "0 files are saved in 'out'"},
      // Russian: one (1, 21), few (2-4, 22-24, not 12-14) and many (0, 5-20, 111).
      {false, 1, "в 'out' сохранён 1 файл"}, {false, 21, "в 'out' сохранён 21 файл"},
      {false, 2, "в 'out' сохранены 2 файла"}, {false, 34, "в 'out' сохранены 34 файла"},
      {false, 5, "в 'out' сохранено 5 файлов"}, {false, 11, "в 'out' сохранено 11 файлов"},
      {false, 12, "в 'out' сохранено 12 файлов"}, {false, 111, "в 'out' сохранено 111 файлов"},
      {false, 0, "в 'out' сохранено 0 файлов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::ofstream(data.data_dir() / "ui_lang.txt", std::ios::trunc) << (c.english ? "en" : "ru");
    say_files_saved("'out'", c.count);
    EXPECT_EQ(take_what_stands(), c.said);
  }
  // A file's bytes too: one byte is one.
  const struct {
    bool english;
    std::uint64_t bytes;
    std::string said;
  } bytes[] = {
      {true, 1, "1 byte is saved to 'f'"}, {true, 2, "2 bytes are saved to 'f'"},
      {true, 0, "0 bytes are saved to 'f'"}, {false, 1, "в 'f' сохранено байт: 1"},
  };
  for (const auto& c : bytes) {
    SCOPED_TRACE(c.said);
    std::ofstream(data.data_dir() / "ui_lang.txt", std::ios::trunc) << (c.english ? "en" : "ru");
    say_file_saved("'f'", c.bytes);
    EXPECT_EQ(take_what_stands(), c.said);
  }
}

}  // namespace
}  // namespace zub::secure_fs
