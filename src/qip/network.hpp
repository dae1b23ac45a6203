#pragma once
// The QIP record service of a node or of the public web API: publishing an attestation
// (POST {api}/qip/records) and looking records up by file hash (GET {api}/qip/by-hash/{hash}).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "qip/record.hpp"

namespace zub::qip {

// Sends the attestation at `qip_path`, and once the node accepted it rewrites the file with
// `zub_record` filled from the reply. Returns the updated record.
Result<QipFile> qip_publish(const std::filesystem::path& qip_path, std::string_view api);

// The lines to print for the records the node holds for `hash` ("RECORD FOUND: N" and one line per
// record, or "RECORD NOT FOUND"), each ending in "\n". `as_json`: one JSON document instead, with
// "found", "count" and the "records" (record_id, status, height, artifact_name; a text the node
// did not send as a string is null).
Result<std::string> qip_find_by_hash(std::string_view api, std::string_view hash, bool as_json = false);

}  // namespace zub::qip
