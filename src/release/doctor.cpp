/*
 * Builds a JSON report on the installed program and, unless JSON was asked for, boils it down to
 * one text line for each check. doctor_command calls doctor_report, which runs the checks in turn
 * and stores their results under fixed keys. The executable's digest comes first because the
 * history check needs it, and the release history is fetched once and handed to both the history
 * and the update checks. The text helpers read back the keys that the section builders wrote, so a
 * key renamed on one side must be renamed on the other.
 */
#include "release/doctor.hpp"

#include <chrono>

#include <fmt/format.h>

#include "codec/text.hpp"
#include "core/truncate.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "release/history.hpp"
#include "release/keys.hpp"
#include "release/local_manifest.hpp"
#include "release/manifest.hpp"
#include "release/self_check.hpp"
#include "release/status.hpp"
#include "release/update.hpp"
#include "secure_http/body.hpp"
#include "secure_http/status.hpp"

namespace zub::release {

namespace doctor_detail {

using nlohmann::json;

// Applies to each reason separately: seeds_line cuts a seed's reason before joining it to the
// others, so a line with several reasons can be longer than this.
constexpr std::size_t kReasonChars = 300;

json text_or_null(const CliReleaseHistoryRecord* r, std::string CliReleaseHistoryRecord::*member) {
  return r ? json(r->*member) : json();
}

// Fills `out` and returns the same verdict that it stores under "ok". Without a digest in
// `current` there is no outcome, so the verdict is false whatever the history says.
bool history_section(const DoctorSettings& s, const std::optional<std::string>& current,
                     const Result<std::vector<CliReleaseHistoryRecord>>& history, json& out) {
  out = json::object();
  out["source"] = std::string(s.public_base) + std::string(kHistoryPath);
  // The verdict of the release check itself, with what it would write left unwritten.
  std::optional<ReleaseCheckOutcome> outcome;
  if (current) outcome = release_check_outcome(*current, history, s.local_manifest);
  const bool ok = outcome && outcome->verdict;
  // This branch returns before the current_sha_ and latest_ keys are set, so readers of the
  // section must test for those keys first.
  if (!history) {
    // The archive's refusal in its own words; with nothing to fall back on, the history's failure.
    if (!ok)
      out["error"] = outcome && outcome->source == ReleaseCheckSource::archive
                         ? outcome->verdict.error().render()
                         : history.error().message();
    if (ok) {
      // verdict_line reads "history_error" whenever "accepted_by" is present, so the two must be
      // set together.
      out["accepted_by"] = outcome->source == ReleaseCheckSource::archive
                               ? "local verified archive"
                               : "local signed release manifest";
      out["history_error"] = history.error().message();
    }
    out["ok"] = ok;
    return ok;
  }
  const CliReleaseHistoryRecord* latest = nullptr;
  for (const auto& r : *history)
    if (release_status_normalize(r.status) == "latest") {
      latest = &r;
      break;
    }
  // With no record marked latest, the first one stands in; an empty history leaves the pointer
  // null and the latest_ keys become JSON null.
  if (latest == nullptr && !history->empty()) latest = &history->front();
  // Stays null when the digest is unknown or unmatched. Letter case is ignored, so a digest
  // written with "AB" matches one with "ab", and the first match wins.
  const CliReleaseHistoryRecord* mine = nullptr;
  if (current)
    for (const auto& r : *history)
      if (r.sha256.size() == current->size() && codec::equals_ignore_ascii_case(r.sha256, *current)) {
        mine = &r;
        break;
      }
  out["current_sha_published"] = mine != nullptr;
  out["current_sha_status"] = mine ? json(std::string(release_status_normalize(mine->status))) : json();
  out["current_sha_version"] = text_or_null(mine, &CliReleaseHistoryRecord::version);
  // A published, usable release the check still refuses (no epoch, expired, a block remembered):
  // the check's own words.
  if (mine != nullptr && release_status_usable(mine->status) && outcome && !outcome->verdict)
    out["error"] = outcome->verdict.error().render();
  out["latest_sha256"] = text_or_null(latest, &CliReleaseHistoryRecord::sha256);
  out["latest_status"] = latest ? json(std::string(release_status_normalize(latest->status))) : json();
  out["latest_version"] = text_or_null(latest, &CliReleaseHistoryRecord::version);
  out["ok"] = ok;
  out["records"] = history->size();
  return ok;
}

// The update's own checks of what the manifest offers (digest, the release's standing in the
// history, version order, addresses, then the sidecar and the signed release manifest), all that
// `update` checks before it downloads the executable; "OK" is then what `update` would go on with.
Status update_section(const DoctorSettings& s, const secure_http::Client& client,
                      const CliUpdateManifest& manifest,
                      const Result<std::vector<CliReleaseHistoryRecord>>& history) {
  UpdateSettings u;
  u.public_base = s.public_base;
  // Hands over the history that was already fetched, so the update check judges the same records
  // as history_section. The lambda captures by reference, which holds because both `u` and the
  // plan are used up within this call.
  u.history = [&history] { return history; };
  u.running_version = s.running_version;
  u.ed25519_hex = s.ed25519_hex;
  u.mldsa_hex = s.mldsa_hex;
  u.executable = platform::executable_path();
  const UpdatePlan plan = ZUB_TRY(update_plan(u, manifest));
  // An up-to-date program ends here as a success; the checks of the sidecar and the signed release
  // manifest run only when the plan holds an update.
  if (plan.up_to_date) return {};
  return update_check_before_download(client, u, manifest, plan);
}

Result<CliUpdateManifest> fetch_manifest(const secure_http::Client& client, const std::string& url) {
  ZUB_TRY(secure_http::check_url_policy(url));
  secure_http::RequestBuilder request = ZUB_TRY(secure_http::policy_get(client, url));
  Result<secure_http::Response> response = std::move(request).send();
  if (!response) return fail_with(std::move(response).error(), "connect to update manifest");
  if (response->status() >= 400 && response->status() <= 599)
    return fail_with(release_status_refusal(*response), "update manifest status");
  Result<Bytes> body = secure_http::read_body_limited(*response, kUpdateManifestLimit);
  if (!body) return fail_with(std::move(body).error(), "parse update manifest");
  // The leading :: is needed because `json` alone means nlohmann::json in this namespace.
  Result<CliUpdateManifest> manifest = ::zub::json::read<CliUpdateManifest>(as_text(*body));
  if (!manifest)
    return fail_with(Error("response body is not valid JSON", std::move(manifest).error()),
                     "parse update manifest");
  return manifest;
}

// Records a failure inside the object instead of returning it. Either "error" or "status" is
// present, which seeds_line relies on, and "latency_ms" appears only once a request was sent.
json seed_probe(const secure_http::Client& client, const std::string& base) {
  // The trimmed copy serves only the health address: "host//" is probed at "host/health", while
  // "base_url" keeps the text as given.
  std::string trimmed = base;
  while (trimmed.ends_with('/')) trimmed.pop_back();
  const std::string health = trimmed + "/health";
  json out = json::object();
  out["base_url"] = base;
  out["health_url"] = health;
  const std::uint64_t start = platform::monotonic_nanos();
  auto elapsed_ms = [start] { return (platform::monotonic_nanos() - start) / 1'000'000; };
  // ZUB_TRY returns from the enclosing function on failure, and seed_probe returns json, so the
  // two fallible steps sit in a lambda that returns a Result.
  Result<secure_http::RequestBuilder> request = [&]() -> Result<secure_http::RequestBuilder> {
    ZUB_TRY(secure_http::check_url_policy(health));
    return secure_http::policy_get(client, health);
  }();
  if (!request) {
    out["error"] = request.error().message();
    out["ok"] = false;
    return out;
  }
  Result<secure_http::Response> response = std::move(*request).send();
  // Taken before the response is tested, so a failed connection also shows how long it took.
  out["latency_ms"] = elapsed_ms();
  if (!response) {
    out["error"] = response.error().message();
    out["ok"] = false;
    return out;
  }
  out["status"] = response->status();
  out["ok"] = response->is_success();
  return out;
}

// A reason may quote a server's reply: one line, no control characters.
std::string shown_reason(std::string_view text) { return codec::peer_text(text, kReasonChars); }

// Why the release history check failed when the history itself was read.
std::string history_reason(const json& section) {
  if (!section.contains("current_sha_published")) return "reason unknown";
  if (!section["current_sha_published"].get<bool>())
    return "the running executable is not in the release history";
  return fmt::format("the running executable is {} in the release history",
                     section["current_sha_status"].is_string()
                         ? section["current_sha_status"].get<std::string>()
                         : std::string("not accepted"));
}

// "OK", or "FAIL" and the section's reason, so the text form tells what to fix.
std::string verdict_line(const json& section) {
  if (section["ok"].get<bool>()) {
    // `section` is const, and operator[] of nlohmann::json must not be given an absent key on a
    // const object, hence the contains() tests before the optional keys.
    if (!section.contains("accepted_by")) return "OK";
    return fmt::format("OK (accepted by the {}; release history unavailable: {})",
                       section["accepted_by"].get<std::string>(),
                       shown_reason(section["history_error"].get<std::string>()));
  }
  if (section.contains("error") && section["error"].is_string())
    return "FAIL (" + shown_reason(section["error"].get<std::string>()) + ")";
  return "FAIL (" + history_reason(section) + ")";
}

// One healthy seed is enough, matching seeds_ok in doctor_report. Otherwise the reasons are
// joined, as in "first; second", and an empty array reads "no seed node".
std::string seeds_line(const json& seeds) {
  std::string reasons;
  for (const auto& seed : seeds) {
    if (seed["ok"].get<bool>()) return "OK";
    // A transport error names its URL already; a status does not.
    const std::string why = seed.contains("error")
                                ? seed["error"].get<std::string>()
                                : fmt::format("{}: HTTP {}", seed["health_url"].get<std::string>(),
                                              secure_http::status_text(seed["status"].get<int>()));
    if (!reasons.empty()) reasons += "; ";
    reasons += shown_reason(why);
  }
  return "FAIL (" + (reasons.empty() ? std::string("no seed node") : reasons) + ")";
}

}  // namespace doctor_detail

// The base address, keys, client builder and policy are taken right away, while the lambdas do
// their work when doctor_report calls them; the executable is hashed and the history fetched only
// then.
DoctorSettings doctor_settings_builtin() {
  DoctorSettings s;
  s.public_base = std::string(release_public_base());
  s.client_builder = secure_http::policy_client_builder();
  s.history = [] { return release_history_fetch(); };
  s.executable = [] { return current_exe_sha256(); };
  s.ed25519_hex = std::string(release_ed25519_pubkey_hex());
  s.mldsa_hex = std::string(release_mldsa_pubkey_hex());
  s.policy = secure_http::network_policy();
  s.env_present = [](std::string_view name) { return platform::env_var(name).has_value(); };
  s.local_manifest = [] { return local_release_manifest_check(); };
  return s;
}

Result<nlohmann::json> doctor_report(const DoctorSettings& s) {
  namespace d = doctor_detail;
  using nlohmann::json;
  // nlohmann::json objects sort their keys, so the order of the assignments does not affect the
  // output.
  json report = json::object();

  std::optional<std::string> current;
  json binary = json::object();
  if (Result<ExeDigest> exe = s.executable()) {
    current = exe->sha256;
    // The marker also holds the path, size and modification time, so this digest changes when the
    // same executable is moved or touched, while "sha256" stays the same.
    binary["marker_sha256"] = sha256_hex(as_bytes(exe->marker));
    binary["ok"] = true;
    binary["sha256"] = exe->sha256;
  } else {
    binary["error"] = exe.error().message();
    binary["ok"] = false;
  }

  auto [authority_ok, authority] = release_authority_report(s.ed25519_hex, s.mldsa_hex);

  const Result<std::vector<CliReleaseHistoryRecord>> fetched_history = s.history();
  json history;
  const bool history_ok = d::history_section(s, current, fetched_history, history);

  // The timeout is set on a copy, so the builder in `s` is unchanged and the health client below
  // starts from the same base with its own, shorter limit: 8000 ms here, 4000 ms there.
  secure_http::ClientBuilder manifest_builder = s.client_builder;
  Result<secure_http::Client> manifest_client = manifest_builder.timeout(kDoctorManifestTimeout).build();
  if (!manifest_client)
    return fail_with(std::move(manifest_client).error(), "build doctor update HTTP client");
  const std::string manifest_url = s.public_base + std::string(kUpdateManifestPath);
  json manifest = json::object();
  manifest["source"] = manifest_url;
  Result<CliUpdateManifest> fetched = d::fetch_manifest(*manifest_client, manifest_url);
  bool manifest_ok = false;
  if (fetched) {
    manifest["sha256"] = fetched->sha256;
    manifest["url"] = fetched->url;
    manifest["version"] = fetched->version;
    const Status planned = d::update_section(s, *manifest_client, *fetched, fetched_history);
    if (!planned) manifest["error"] = planned.error().render();
    manifest_ok = planned.has_value();
  } else {
    manifest["error"] = fetched.error().message();
  }
  manifest["ok"] = manifest_ok;

  secure_http::ClientBuilder health_builder = s.client_builder;
  Result<secure_http::Client> health_client = health_builder.timeout(kDoctorHealthTimeout).build();
  if (!health_client)
    return fail_with(std::move(health_client).error(), "build doctor health HTTP client");
  json seeds = json::array();
  bool seeds_ok = false;
  for (const std::string& base : {s.public_base}) {
    json probe = d::seed_probe(*health_client, base);
    // Must be read before the move below, which takes the contents of `probe`.
    seeds_ok = seeds_ok || probe["ok"].get<bool>();
    seeds.push_back(std::move(probe));
  }

  const secure_http::NetworkPolicySummary summary = secure_http::network_policy_summary_of(s.policy);
  json environment = json::object();
  // Only true or false goes in for each name, so the values of the token and the password do not
  // appear in the report. The section informs and does not count towards "ok".
  for (std::string_view name :
       {"HTTPS_PROXY", "HTTP_PROXY", "ZUB_CONTROL_TOKEN", "ZUB_PROFILE_PASSWORD"})
    environment[std::string(name) + "_present"] = s.env_present(name);

  report["binary"] = std::move(binary);
  report["environment"] = std::move(environment);
  report["kind"] = "zub_cli_doctor";
  report["network_policy"] = secure_http::network_policy_summary(summary);
  // Every condition must hold; insecure TLS fails the report even when all the checks passed.
  // Separate booleans carry the verdicts because `binary` has already been moved from at this
  // point.
  report["ok"] = current.has_value() && authority_ok && history_ok && manifest_ok &&
                 seeds_ok && !summary.insecure_tls;
  report["release_authority"] = std::move(authority);
  report["release_history"] = std::move(history);
  report["schema"] = 1;
  report["seed_nodes"] = std::move(seeds);
  report["update_manifest"] = std::move(manifest);
  report["version"] = std::string(kRunningVersion);
  return report;
}

// A failed check still gives a successful Result, with CHECK_FAILED in the text or a false "ok" in
// the JSON, so a caller that needs the verdict must take it from there.
Result<std::string> doctor_command(const DoctorSettings& settings, bool as_json) {
  namespace d = doctor_detail;
  const nlohmann::json r = ZUB_TRY(doctor_report(settings));
  // `json` means zub::json here, as this function has no using for nlohmann::json. The
  // 300-character cut on reasons belongs to the text lines below and is not applied to this form.
  if (as_json) return json::write_generic(r, json::Style::pretty, json::Escape::terminal) + "\n";
  std::string out = fmt::format("ZUB CLI doctor\nversion: {}\n", kRunningVersion);
  if (r["binary"]["ok"].get<bool>())
    out += fmt::format("sha256: {}\n", r["binary"]["sha256"].get<std::string>());
  else
    out += fmt::format("sha256: {}\n", d::verdict_line(r["binary"]));
  out += fmt::format("release history: {}\n", d::verdict_line(r["release_history"]));
  out += fmt::format("update manifest: {}\n", d::verdict_line(r["update_manifest"]));
  out += fmt::format("release authority: {}\n", d::verdict_line(r["release_authority"]));
  out += fmt::format("seed nodes: {}\n", d::seeds_line(r["seed_nodes"]));
  out += "network policy: HTTPS-only except loopback, no ambient proxy\n";
  if (r["network_policy"]["insecure_tls"].get<bool>()) out += "warning: --insecure TLS is enabled\n";
  out += fmt::format("overall: {}\n", r["ok"].get<bool>() ? "OK" : "CHECK_FAILED");
  return out;
}

}  // namespace zub::release
