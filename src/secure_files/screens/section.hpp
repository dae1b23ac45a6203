#pragma once
// The secure files section: its menu loop, the symmetric and recipient encrypt screens, the local
// decrypt screen, the encryption-key screen and the key-rotation note; and its place in the shell.

#include <string>
#include <string_view>

#include "app/plugins.hpp"
#include "core/error.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::secure_files::screens {

Status secure_files_menu(std::string_view chat_link, const profile::MainProfile& profile);
Status secure_file_encrypt_symmetric(const profile::MainProfile& profile);
Status secure_file_encrypt_for_recipient(const profile::MainProfile& profile);
Status secure_file_decrypt_local_menu(const profile::MainProfile& profile);
Status secure_file_network_upload_screen(std::string_view chat_link);
Status secure_file_network_download_screen(std::string_view chat_link, const profile::MainProfile& profile);
// The post-quantum screen: seal with a new local key file, open with it, check a key file.
Status secure_file_pq_menu(const profile::MainProfile& profile);
std::string pq_key_default_file_name(std::string_view path);
Status file_sign_menu(const profile::MainProfile& profile);
Status file_verify_menu();
Status show_encryption_key_screen(const profile::MainProfile& profile);
Status encryption_key_rotation_note();

void install_secure_files_section(app::ShellPlugins& plugins);

}  // namespace zub::secure_files::screens
