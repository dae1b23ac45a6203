#pragma once
// A sandboxed data folder and a signature-verifying fake node storage API on 127.0.0.1, with
// ZUB_NODE_URL pointing at it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/cloud/commands.hpp"
#include "support/env.hpp"
#include "support/fake_storage_node.hpp"
#include "support/files.hpp"

namespace zub::storage::test {

using zub::test::FakeStorageNode;

class CloudNodeTest : public ::testing::Test {
 protected:
  zub::test::SandboxDataDir sandbox_;
  FakeStorageNode node_;
  zub::test::ScopedEnv node_url_{"ZUB_NODE_URL", node_.base_url()};
  zub::test::ScopedEnv owner_env_{"ZUB_STORAGE_OWNER", std::nullopt};
  zub::test::TempDir work_;

  // A prompt that answers every question with `answer` and counts the questions.
  SecretPrompt answering(std::string answer) {
    return [this, answer](std::string_view prompt) -> Result<SecretBytes> {
      prompts_.emplace_back(prompt);
      return SecretBytes(as_bytes(answer));
    };
  }
  std::vector<std::string> prompts_;
};

template <class T>
std::string err_text(const Result<T>& r) {
  return r ? std::string("ok") : r.error().render();
}

}  // namespace zub::storage::test
