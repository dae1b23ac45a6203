#pragma once
// The two fixed documents of the dispatcher: the JSON help, and the area status of `profile`,
// `wallet`, `miner` and `validator`.

#include <string>
#include <string_view>

namespace zub::cli {

// The name of the command-line mode shown by the area status.
inline constexpr std::string_view kMachineCliName = "zub-args";

// The JSON help document (pretty, followed by a newline).
std::string help_document_text();
void print_help();

// The area status as printed: the JSON document or the four text lines.
std::string area_status_text(std::string_view area, bool json, bool profile_exists,
                             bool wallet_exists);
// The code of an area status that cannot tell: the profile's or the wallet's folder refused by
// the folder rule (exit 1, the folder named).
inline constexpr std::string_view kAreaStatusErrorCode = "AREA_STATUS_ERROR";
// Prints the area status, after the profile and wallet folders passed the folder rule: one refused
// is reported as kAreaStatusErrorCode, never taken for a missing file.
void print_area_status(std::string_view area, bool json);

}  // namespace zub::cli
