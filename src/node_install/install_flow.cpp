/*
 * Carries a node install from the command words to a printed summary. The machine is recorded
 * first, then the listed sources are tried in turn until one yields a release that passes its
 * checks; that release is held in memory, so no release file is written before then. Files,
 * configuration and runtime environment follow, and unless the options forbid a run the node is
 * spawned and polled on its local API, through which a miner may also be started. The post-install
 * record comes last because it takes in the outcome of those probes, and the report ties it to the
 * first record.
 */
#include "node_install/install_flow.hpp"

#include <nlohmann/json.hpp>

#include "codec/text.hpp"
#include "json/peer.hpp"
#include "core/utf8.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "node_client/node_client.hpp"
#include "node_install/attestation.hpp"
#include "node_install/local_node_api.hpp"
#include "node_install/options.hpp"
#include "node_install/release_checks.hpp"
#include "node_install/release_fetch.hpp"
#include "node_install/runtime_env.hpp"
#include "node_mgmt/miner_calls.hpp"
#include "platform/background.hpp"
#include "platform/clock.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "release/genesis.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_http/body.hpp"
#include "secure_http/policy.hpp"

namespace zub::node_install {

namespace install_flow_detail {

// The first `n` characters of a text (whole UTF-8 sequences).
std::string first_chars(std::string_view text, std::size_t n) {
  // Counts characters but cuts by bytes, so a multi-byte sequence is never split. With n = 2 and
  // "éab", i goes 0, 2, 3 and the result is the three bytes of "éa".
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    const Utf8Step step = utf8_decode_step(text.substr(i));
    // A step of length zero still moves one byte on; otherwise the same byte would be counted
    // again until n was used up and the text would be cut too early.
    i += step.length == 0 ? 1 : step.length;
    ++count;
  }
  return std::string(text.substr(0, i));
}

// GET of a local node URL; the body text, or nothing when the request or the read fails.
std::optional<std::string> local_get_text(const secure_http::Client& client, const std::string& url) {
  // The cause of a failure is dropped on purpose of the return type: both callers only need to
  // know whether a body arrived.
  auto request = secure_http::policy_get(client, url);
  if (!request) return std::nullopt;
  auto response = std::move(*request).send();
  if (!response) return std::nullopt;
  auto text = secure_http::read_text_body(*response, kReleaseDocumentCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<secure_http::Client> client_with_limit(std::chrono::milliseconds limit) {
  return secure_http::policy_client_builder().timeout(limit).build();
}

}  // namespace install_flow_detail

// Malformed JSON, a non-object, a missing member and the string "true" all give false, so the
// caller keeps polling. The type is tested before get<bool>(), which throws on any other type.
bool preflight_verified(std::string_view body) {
  auto value = json::parse(body);
  if (!value || !value->is_object()) return false;
  auto it = value->find("binary_launch_preflight_verified");
  return it != value->end() && it->is_boolean() && it->get<bool>();
}

// {"status":"ok"} gives "ok", while {"status":1} or [] gives "responded"; a body that is not JSON
// gives nothing.
std::optional<std::string> health_status_of(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return std::nullopt;
  if (value->is_object()) {
    auto it = value->find("status");
    if (it != value->end() && it->is_string()) return codec::peer_text(json::peer_value(*it).received_bytes());
  }
  return "responded";
}

// Every address is resolved before the files they name are fetched, so a record lacking one fails
// before the large download. The first failing step returns its error and the partly filled
// artifacts are dropped, which lets the caller go on to another source.
Result<NodeInstallArtifacts> fetch_verified_node_release(const std::string& source,
                                                         std::chrono::milliseconds limit) {
  secure_http::Client client = ZUB_TRY(install_flow_detail::client_with_limit(limit));
  // Trailing slashes go so that the joined URL has just one: "host//" becomes "host" before "/api"
  // is added. The source itself stays as given for the address checks below.
  std::string base = source;
  while (base.ends_with('/')) base.pop_back();
  const std::string record_url =
      base + "/api/releases/latest?artifact=" + std::string(kNodeArtifactName);
  Bytes record_bytes = ZUB_TRY_CTX(fetch_release_record(client, record_url, kReleaseDocumentCap),
                                   "resolve node release");
  release::ReleaseLatestRecord record =
      ZUB_TRY_CTX(parse_release_latest(record_bytes), "parse release latest record");
  if (codec::is_blank(record.manifest_url))
    return fail("release latest missing required {}", "manifest_url");
  // The address the check returns is used from here on, not the text in the record.
  const std::string manifest_url = ZUB_TRY(check_download_url(source, record.manifest_url));
  const std::string binary_url = ZUB_TRY(release_latest_artifact_url(source, record));
  const std::string genesis_url =
      ZUB_TRY(release_latest_required_url(source, record.genesis_url, "genesis_url"));
  const std::string signatures_url = ZUB_TRY(release_latest_required_url(
      source, record.genesis_signatures_url, "genesis_signatures_url"));
  const std::string bootstrap_url =
      ZUB_TRY(release_latest_required_url(source, record.bootstrap_url, "bootstrap_url"));
  const std::string bootstrap_manifest_url = ZUB_TRY(release_latest_required_url(
      source, record.bootstrap_manifest_url, "bootstrap_manifest_url"));

  NodeInstallArtifacts a;
  a.source = source;
  // The bytes are kept as received and parsed from the same buffer, so the manifest later written
  // to disk is the one that was checked.
  a.node_manifest = ZUB_TRY(fetch_release_record(client, manifest_url, kReleaseDocumentCap));
  release::ReleaseManifestV1 manifest = ZUB_TRY_CTX(
      release::release_manifest_parse(as_text(a.node_manifest)), "parse node release manifest");
  // Comparing record and manifest before the binary is fetched means a mismatch costs no large
  // download.
  ZUB_TRY(check_release_latest_consistency(record, manifest));
  a.node_binary = ZUB_TRY(fetch_release_record(client, binary_url, kNodeBinaryCap));
  // The manifest is checked against the file name in the binary's URL; a URL without a last
  // segment falls back to the standard artifact name.
  const std::string path =
      url_last_segment(binary_url).value_or(std::string(kNodeArtifactName));
  // These keys are loaded without any input from the source, and serve both the node manifest and
  // the bootstrap manifest. The genesis is checked against its own pinned anchor instead.
  const std::vector<PinnedReleaseKey> pinned = ZUB_TRY(load_pinned_release_keys());
  ZUB_TRY(verify_node_release_manifest(manifest, path, a.node_binary, record.sha256, pinned));
  a.genesis = ZUB_TRY(fetch_release_record(client, genesis_url, kReleaseDocumentCap));
  a.genesis_signatures = ZUB_TRY(fetch_release_record(client, signatures_url, kReleaseDocumentCap));
  // The hash is the result of the verification, and it is this value that reaches the
  // configuration, the attestation and the summary.
  a.genesis_hash =
      ZUB_TRY(verify_genesis_pinned(a.genesis, a.genesis_signatures, release::pinned_genesis_anchor()));
  a.bootstrap_list = ZUB_TRY(fetch_release_record(client, bootstrap_url, kReleaseDocumentCap));
  a.bootstrap_manifest =
      ZUB_TRY(fetch_release_record(client, bootstrap_manifest_url, kReleaseDocumentCap));
  ZUB_TRY(verify_bootstrap_manifest(a.bootstrap_list, a.bootstrap_manifest, pinned));
  // Computed from the bytes held here, so the reports describe the binary that will be written.
  a.node_binary_sha256 = release::sha256_hex(a.node_binary);
  return a;
}

// Each ZUB_TRY returns at once and undoes nothing done before it, so the order of the steps
// decides what is left on disk after a failure.
Result<std::string> node_install(const std::vector<std::string>& words, std::string_view version,
                                 const InstallTiming& timing) {
  using namespace install_flow_detail;
  const NodeInstallOptions options = ZUB_TRY(parse_node_install_options(words));
  // This client installs no service: a run that would end on that is refused before anything is
  // written or fetched.
  if (options.systemd && !options.no_run)
    return fail("--systemd is only supported on Linux/systemd hosts");
  const fs::path folder = ZUB_TRY_CTX(install_attestation_dir(),
                                      "install aborted: cannot create attestation directory");
  // Must run before the install writes its files, or the record would show this run's own changes
  // as earlier state.
  const auto pre = ZUB_TRY_CTX(preinstall_snapshot(folder, options.sources, words, version,
                                                           install_attestation_probes()),
                               "install aborted: preinstall snapshot failed");
  // A value here means existing state has been archived; the removal further down depends on it.
  const std::optional<std::string> backup =
      ZUB_TRY(preinstall_clean_check(folder, pre.record, options.allow_existing_zub));

  // The first source to pass wins and later ones are not contacted. If the second of three passes,
  // failures holds one entry and the third is never asked.
  std::optional<NodeInstallArtifacts> artifacts;
  std::vector<std::string> failures;
  for (const std::string& source : options.sources) {
    auto attempt = fetch_verified_node_release(source, timing.fetch_limit);
    if (attempt) {
      artifacts = std::move(*attempt);
      break;
    }
    // Which check failed, with its causes: a threshold, a signature, a path are told apart.
    failures.push_back(
        fmt::format("{}: {}", source, first_chars(attempt.error().render(), 600)));
  }
  if (!artifacts) {
    std::string joined;
    for (const std::string& f : failures) joined += (joined.empty() ? "" : " | ") + f;
    return fail("no node release source passed full verification: {}", joined);
  }

  const NodeInstallLayout layout = node_install_layout(options);
  // Old folders go only once a verified release is in hand, so a failed download leaves the
  // earlier install standing. The removal must also precede the writes, which go into the same
  // install folder.
  if (backup) ZUB_TRY(remove_managed_path(options));
  ZUB_TRY(write_install_files(layout, *artifacts));
  ZUB_TRY(write_node_config(layout, options, *artifacts));
  const EnvPairs env = ZUB_TRY(prepare_node_runtime_env(options, layout, *artifacts));

  bool started = false;
  // These stay empty when the node is not run, so the post-install record can tell "not probed"
  // from a negative answer.
  std::optional<bool> preflight;
  std::optional<std::string> health;
  bool mining_started = false;
  if (!options.no_run) {
    ZUB_TRY(spawn_node_process(layout, env));
    started = true;

    const std::string base(local_node_api_base());
    // The monotonic clock keeps the wait unaffected by changes to the system time. The default
    // 90000 ms is added as 90,000,000,000 ns, counted from after the spawn.
    const std::uint64_t deadline =
        platform::monotonic_nanos() +
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(timing.preflight_deadline).count());
    secure_http::Client probe = ZUB_TRY(client_with_limit(timing.probe_limit));
    const std::string status_url = base + "/node/status";
    for (;;) {
      // The deadline is tested only between attempts, so a request begun just before it may still
      // finish and succeed.
      if (platform::monotonic_nanos() >= deadline)
        return fail("node did not report binary_launch_preflight_verified=true before timeout");
      // A refused address ends the install, whereas a failed request just leads to another round,
      // since the node may not be listening yet.
      ZUB_TRY(secure_http::check_url_policy(status_url));
      if (auto body = local_get_text(probe, status_url); body && preflight_verified(*body)) break;
      platform::sleep_for(timing.preflight_poll);
    }
    preflight = true;

    // Unlike the preflight, health is optional: a failed client, a refused address or no answer
    // leaves it empty and the install goes on.
    if (auto health_client = client_with_limit(timing.probe_limit)) {
      const std::string health_url = base + "/health";
      if (secure_http::check_url_policy(health_url)) {
        if (auto body = local_get_text(*health_client, health_url)) health = health_status_of(*body);
      }
    }

    if (options.reward_address) {
      const fs::path data_dir = absolute_path(options.node_data_dir);
      // Both variables must be set before node_client_config() is called, as that call is passed
      // no paths. The data folder is made absolute first, so they hold whatever the working folder
      // is.
      ZUB_TRY(platform::set_env("ZUB_NODE_DATA_DIR", platform::path_text(data_dir)));
      ZUB_TRY(platform::set_env("ZUB_CLI_AUTH_KEY_PATH",
                                platform::path_text(data_dir / "cli_auth.key")));
      const node_client::NodeClientConfig config = ZUB_TRY(node_client::node_client_config());
      // Enrolment comes before the start, with the token minted in between only on request. Any
      // failure here fails the install, and mining_started turns true only after the start call
      // succeeds.
      ZUB_TRY(node_mgmt::node_miner_enroll(config, *options.reward_address, 10));
      if (options.mint) ZUB_TRY(node_mgmt::node_admin_mint_token(config, 604800));
      ZUB_TRY(node_mgmt::node_miner_start(config, *options.reward_address));
      mining_started = true;
    }
  }

  // Positional initialisation: the values must follow the member order of PostinstallInput, and a
  // swap of neighbouring texts or paths could still compile.
  PostinstallInput input{layout.node_binary_path, artifacts->node_binary_sha256,
                         layout.node_manifest_path, artifacts->genesis_hash,
                         layout.bootstrap_manifest_path, layout.admin_listen, preflight, health,
                         mining_started};
  const auto post = ZUB_TRY(postinstall_snapshot(folder, input));
  const std::string report =
      ZUB_TRY(write_install_report(folder, pre, post, options.allow_existing_zub, backup));
  // Both languages need the same three placeholders in this order: binary path, start state,
  // attestation folder.
  static constexpr secure_fs::UiText kInstalled{
      "the node is installed at {} ({}), and its install report is kept in {}",
      "узел установлен в {} ({}), и его отчёт об установке сохранён в {}"};
  static constexpr secure_fs::UiText kStarted{"started", "запущен"};
  static constexpr secure_fs::UiText kNotStarted{"not started", "не запущен"};
  secure_fs::say_what_stands(fmt::format(fmt::runtime(kInstalled.now()), secure_fs::quoted_path(layout.node_binary_path),
                                         started ? kStarted.now() : kNotStarted.now(), secure_fs::quoted_path(folder)));
  // "ok" is constant because every failure has returned before this point.
  const nlohmann::json summary = {
      {"genesis_hash", artifacts->genesis_hash},
      {"install_report_sha256", report},
      {"node_binary_sha256", artifacts->node_binary_sha256},
      {"ok", true},
      {"postinstall_snapshot_sha256", post.sha256},
      {"preinstall_snapshot_sha256", pre.sha256},
      {"status", started ? "installed_started" : "installed_not_started"},
  };
  return json::write_generic(summary, json::Style::pretty) + "\n";
}

}  // namespace zub::node_install
