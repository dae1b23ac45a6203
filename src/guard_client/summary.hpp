#pragma once
// The text form of a guard command's result: a state line and the members people look for, in a
// fixed order; members of an unexpected type are left out, never an error.

#include <string>

#include <nlohmann/json.hpp>

namespace zub::guard_client {

// Every line ends with "\n". Texts are shown as they are, minus control characters (the guard's
// texts could otherwise drive the terminal).
std::string guard_text_summary(const nlohmann::json& document);

}  // namespace zub::guard_client
