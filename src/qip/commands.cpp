/*
 * Implements the `qip` subcommands: each one reads its options from the word list, turns typed
 * paths and addresses into usable values, hands the work to the attestation, checking or network
 * code, and returns the text to print. qip_command picks the subcommand and passes on the words
 * after it. Errors travel back as failed results, so a later step runs only when the earlier ones
 * succeeded. Signing and publishing also announce, in the interface language, what now stands,
 * before the plain English lines are returned.
 */
#include "qip/commands.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "platform/env.hpp"
#include "profile/main_profile.hpp"
#include "qip/attest.hpp"
#include "qip/network.hpp"
#include "secure_http/policy.hpp"
#include "server/api_base.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/data_dir.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"

namespace zub::qip {

// Scans left to right and stops at the first match, so of `--out a --out=b` the value is "a". The
// word after a bare name is taken as it is, whatever it looks like.
std::optional<std::string> cli_flag_value(const std::vector<std::string>& words, std::string_view name) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == name) {
      if (i + 1 < words.size()) return words[i + 1];
      // Reached when the name is the last word; the loop then ends and the option counts as
      // absent.
      continue;
    }
    // The character right after the name must be '=', so `--files=x` does not match `--file`.
    // `--file=` matches and gives an empty string, which is a present value, not an absent one.
    if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=')
      return word.substr(name.size() + 1);
  }
  return std::nullopt;
}

namespace qip_commands_detail {

// Tests presence, not content: `--file=` passes here with an empty value.
Result<std::string> required(const std::vector<std::string>& words, std::string_view name) {
  auto value = cli_flag_value(words, name);
  if (!value) return fail("{} is required", name);
  return *value;
}

// A typed address goes through given_base_url, which can refuse it; without `--api` the built-in
// public base is used as it is.
Result<std::string> api_or_default(const std::vector<std::string>& words) {
  auto api = cli_flag_value(words, "--api");
  if (api) return secure_http::given_base_url("--api", *api);
  return std::string(server::public_api_base());
}

}  // namespace qip_commands_detail

Result<std::string> qip_sign_command(const std::vector<std::string>& words, const QipPasswordPrompt& prompt) {
  namespace d = qip_commands_detail;
  std::string file = platform::typed_path(ZUB_TRY(d::required(words, "--file")));
  // The default output name is built from the converted input path: `report.pdf` gives
  // `report.pdf.qip`.
  std::string out = cli_flag_value(words, "--out").transform(platform::typed_path).value_or(file + ".qip");
  std::string kind = cli_flag_value(words, "--kind").value_or("file");
  if (platform::env_var("ZUB_PROFILE_PASSWORD"))
    return fail("ZUB_PROFILE_PASSWORD is not supported; enter profile password via TTY");
  // Checked before the password is asked: a file that is not there, an output name already taken
  // or no profile to sign with is told before anything is typed.
  const Bytes content = ZUB_TRY(qip_read_artifact(file));
  if (platform::lstat_path(out)) return std::unexpected(secure_fs::output_file_exists(out));
  ZUB_TRY(secure_fs::refuse_foreign_folders({std::filesystem::path(out).parent_path()}));
  if (!profile::profile_exists())
    return fail("no CLI profile to sign with: a QIP is signed with your profile's key; create the profile in "
                "the console (zub_cli) first");
  SecretBytes password = ZUB_TRY(prompt("Profile password: "));
  auto opened = profile::profile_load(codec::trim(password.text()));
  // Wiped before the load result is looked at, so a wrong password and a good one both leave the
  // buffer cleared.
  password.wipe();
  if (!opened) return std::unexpected(std::move(opened).error());
  // Works on the bytes read before the prompt, so time spent typing the password does not change
  // what is attested.
  QipFile record = ZUB_TRY(qip_attest_content(*opened, file, content, out, kind));
  // The wording is chosen at run time, hence fmt::runtime and no compile-time check: both
  // languages must keep the same two placeholders in the same order.
  static constexpr secure_fs::UiText kSigned{"the QIP of {} is saved to {}", "QIP файла {} сохранён в {}"};
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kSigned.now()), codec::quoted(file), codec::quoted(out)));
  return fmt::format("QIP signed: {}\nartifact_hash: {}\nauthor_profile_id: {}\n", out, record.artifact_hash,
                     record.author_profile_id);
}

Result<std::string> qip_verify_command(const std::vector<std::string>& words) {
  namespace d = qip_commands_detail;
  std::string file = platform::typed_path(ZUB_TRY(d::required(words, "--file")));
  std::string qip = platform::typed_path(ZUB_TRY(d::required(words, "--qip")));
  QipVerification checked = ZUB_TRY(qip_check_file(file, qip));
  // A check that ran and did not pass becomes an error too, so the caller sees a failure both when
  // the files could not be checked and when they do not match.
  if (!checked.valid) return fail("QIP verify: FAILED: {}", qip_failed_check_text(checked.failed));
  return "QIP verify: OK\n" + qip_verification_lines(checked);
}

Result<std::string> qip_publish_command(const std::vector<std::string>& words) {
  namespace d = qip_commands_detail;
  std::string path = platform::typed_path(ZUB_TRY(d::required(words, "--qip")));
  // Resolved before qip_publish runs, so an address that is refused stops the command before the
  // file is read or sent.
  const std::string api = ZUB_TRY(d::api_or_default(words));
  QipFile record = ZUB_TRY(qip_publish(path, api));
  static constexpr secure_fs::UiText kPublished{"QIP {} is published on {} as record {}",
                                                "QIP {} опубликован на {} как запись {}"};
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kPublished.now()), codec::quoted(path),
                                         secure_http::shown_url(api),
                                         codec::peer_line(record.zub_record.record_id)));
  // The id and root come from the node's reply, so they pass through peer_line before they reach
  // the terminal.
  return fmt::format("QIP published: {}\nqip_root: {}\n", codec::peer_line(record.zub_record.record_id),
                     codec::peer_line(record.zub_record.qip_root));
}

Result<std::string> qip_find_command(const std::vector<std::string>& words, bool as_json) {
  namespace d = qip_commands_detail;
  std::string hash = ZUB_TRY(d::required(words, "--hash"));
  return qip_find_by_hash(ZUB_TRY(d::api_or_default(words)), hash, as_json);
}

Result<std::string> qip_command(const std::vector<std::string>& words, const QipPasswordPrompt& prompt,
                                bool as_json) {
  // Must come first: the iterator range and words[0] below need at least one word.
  if (words.empty()) return fail("{}", kQipUsage);
  std::vector<std::string> rest(words.begin() + 1, words.end());
  const std::string& sub = words[0];
  if (sub == "sign") return qip_sign_command(rest, prompt);
  if (sub == "verify") return qip_verify_command(rest);
  if (sub == "publish") return qip_publish_command(rest);
  if (sub == "find") return qip_find_command(rest, as_json);
  return fail("{}", kQipUsage);
}

}  // namespace zub::qip
