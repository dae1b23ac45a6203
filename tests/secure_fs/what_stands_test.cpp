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
  // A count of files saved in a folder, or of a file's bytes (in_folder false).
  const struct {
    bool english;
    bool in_folder;
    std::size_t count;
    std::string said;
  } cases[] = {
      {true, true, 1, "1 file is saved in 'out'"}, {true, true, 2, "2 files are saved in 'out'"},
      {true, true, 21, "21 files are saved in 'out'"}, {true, true, 0, "0 files are saved in 'out'"},
      // Russian: one (1, 21), few (2-4, 22-24, not 12-14) and many (0, 5-20, 111).
      {false, true, 1, "в 'out' сохранён 1 файл"}, {false, true, 21, "в 'out' сохранён 21 файл"},
      {false, true, 2, "в 'out' сохранены 2 файла"}, {false, true, 34, "в 'out' сохранены 34 файла"},
      {false, true, 5, "в 'out' сохранено 5 файлов"}, {false, true, 11, "в 'out' сохранено 11 файлов"},
      {false, true, 12, "в 'out' сохранено 12 файлов"}, {false, true, 111, "в 'out' сохранено 111 файлов"},
      {false, true, 0, "в 'out' сохранено 0 файлов"},
      // A file's bytes: one byte is one.
      {true, false, 1, "1 byte is saved to 'f'"}, {true, false, 2, "2 bytes are saved to 'f'"},
      {true, false, 0, "0 bytes are saved to 'f'"}, {false, false, 1, "в 'f' сохранено байт: 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::ofstream(data.data_dir() / "ui_lang.txt", std::ios::trunc) << (c.english ? "en" : "ru");
    if (c.in_folder)
      say_files_saved("'out'", c.count);
    else
      say_file_saved("'f'", c.count);
    EXPECT_EQ(take_what_stands(), c.said);
  }
}

}  // namespace
}  // namespace zub::secure_fs
