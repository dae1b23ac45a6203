/*
 * Reads the language choice from a small data-folder file, caching nothing.
 */
#include "secure_fs/ui_lang.hpp"

#include "codec/text.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/data_dir.hpp"

namespace zub::secure_fs {

namespace {
constexpr std::uint64_t kUiLangFileCap = 64;
}  // namespace

std::filesystem::path ui_lang_file() { return data_dir() / "ui_lang.txt"; }

bool ui_lang_english() {
  auto text = read_text_capped(ui_lang_file(), kUiLangFileCap);
  if (!text) return true;
  // "RU\n" becomes "ru" and gives false; an empty file gives true.
  return codec::to_ascii_lower(codec::trim(*text)) != "ru";
}

}  // namespace zub::secure_fs
