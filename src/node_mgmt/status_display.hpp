#pragma once
// What the mining screens and commands show of the node's and the miner's replies. Replies are
// read tolerantly: a member is used only when it has the expected type, else a fixed word stands
// in. The *_text functions build the coloured text; the print_* ones write it to the console.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zub::node_mgmt {

inline constexpr std::string_view kNotYetVerified = "not_yet_verified";

// Compact JSON text of a value.
std::string json_value_text(const nlohmann::json& value);
// The text, or its first `n` characters followed by "…": the marks around a node's words count for
// no character, and words of the node's cut here end before the "…".
std::string status_truncate(std::string_view text, std::size_t n);
// Texts of 19 characters or more: the first 10, "...", the last 6.
std::string shorten_middle(std::string_view text);

// What the node sent, in the row that `lead` began (codec::row_value): whole when it is of plain
// form (an id, a hash, a status word, or JSON made only of such values), which the console breaks
// at the window's edge onto indented rows; anything else a cell cut to the row. The program's own
// words (no peer marks) are whole.
std::string value_in_row(std::string_view lead, std::string_view shown_value);

// A line of a JSON document the node sent, escaped for a terminal, in the row that `lead` began:
// whole when it is made only of names, numbers and values of plain form (shown as value_in_row
// shows one), else cut to the row.
std::string json_line_in_row(std::string_view lead, std::string_view line);
// A node's JSON reply over rows, for a screen whose purpose is that reply: pretty-printed and
// escaped for a terminal, each of its lines a row begun by two blanks (so none begins with the
// node's words) and its indentation (two blanks a level), made by json_line_in_row, each ended by
// a line feed.
std::string json_reply_rows(const nlohmann::json& reply);

// One row of the node status screen: "{label}:" padded to 22 in white, then the value (warning
// colour for the not-verified, "not…", "inactive", "unknown" and similar words).
std::string status_row_text(std::string_view label, std::string_view value);

// The "ZUB Mining Start" screen from a /node/status reply and an optional /miner/status reply.
std::string node_status_text(const nlohmann::json& status, const nlohmann::json* miner,
                             std::string_view reward_address, std::string_view mode,
                             bool english);
void print_node_status(const nlohmann::json& status, const nlohmann::json* miner,
                       std::string_view reward_address, std::string_view mode, bool english);

// Six lines of miner statistics (status, hash rate, blocks, reward, uptime, node kind).
std::string miner_stats_text(const nlohmann::json& reply, bool english);
// The reward total and up to 20 history entries.
std::string mining_rewards_text(const nlohmann::json& reply, bool english);
// The outcome line of a miner call, then its statistics when the reply carries "stats".
std::string miner_call_status_text(const nlohmann::json& reply, bool english);
// The AMV rows of an activity reply ("ok": true), else the reply as compact JSON.
std::string amv_status_text(const nlohmann::json& reply, bool english);
// Status, subnet id and member count, then the miner statistics of "miner_status".
std::string subnet_status_text(const nlohmann::json& reply, bool english);

}  // namespace zub::node_mgmt
