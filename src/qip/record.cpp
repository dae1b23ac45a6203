/*
 * Turns attestation records into JSON text and back, compact for sending and pretty for the file,
 * using the field lists declared with the structs.
 */
#include "qip/record.hpp"

#include "secure_fs/capped_read.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::qip {

std::string qip_file_serialize(const QipFile& file) { return json::write_compact(file); }

std::string qip_file_serialize_for_file(const QipFile& file) { return json::write_pretty(file); }

Result<QipFile> qip_file_parse(std::string_view text) { return json::read<QipFile>(text); }

Result<QipFile> qip_file_read(const std::filesystem::path& path) {
  Bytes bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(path, kQipFileCap), "failed to read QIP file: {}",
                            secure_fs::quoted_path(path));
  // Read errors and parse errors get different wording, so an unreadable file can be told from a
  // malformed one.
  auto parsed = json::read<QipFile>(ByteView(bytes));
  if (!parsed) return fail_with(std::move(parsed).error(), "invalid QIP file {}", secure_fs::quoted_path(path));
  return parsed;
}

}  // namespace zub::qip
