#pragma once
// A user-facing text in both interface languages: the one bilingual text type.

#include "secure_fs/ui_lang.hpp"

namespace zub::wallet {

using Text = secure_fs::UiText;

}  // namespace zub::wallet
