#pragma once
// A folder uploaded to the sandbox's node by the real client, for the tests of how its download
// lands: the upload's id and the file of its recovery key, which `storage download` takes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace zub::test {

// Uploads `folder`, giving the upload's id and its key file; a failed upload fails the test
// (call it through ASSERT_NO_FATAL_FAILURE).
inline void upload_set(const CliSandbox& box, const std::filesystem::path& folder, std::string& id,
                       std::string& key_file) {
  const ProcessResult up = box.run(zub_cli_binary(), {"--json", "storage", "upload", folder.string()});
  ASSERT_EQ(up.exit_code, 0) << up.err;
  const auto doc = nlohmann::json::parse(up.out);
  id = doc["upload_id"].get<std::string>();
  key_file = doc["recovery_key_file"].get<std::string>();
}

}  // namespace zub::test
