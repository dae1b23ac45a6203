/*
 * Picks a text's form by the interface language at each call.
 */
#include "wallet/texts.hpp"

#include "secure_fs/ui_lang.hpp"

namespace zub::wallet {

std::string_view in_ui_language(const Text& text) { return text.pick(secure_fs::ui_lang_english()); }

}  // namespace zub::wallet
