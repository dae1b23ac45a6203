#pragma once
// The console screens that create an attestation of a file with the main profile and check one,
// and the wiring of the QIP entries of the shell (these screens, publishing, lookup by hash).

#include "app/plugins.hpp"
#include "core/error.hpp"

namespace zub::profile {
struct MainProfile;
}

namespace zub::qip::screens {

Status qip_create_menu(const profile::MainProfile& profile);
Status qip_verify_menu();

void install_qip_section(app::ShellPlugins& plugins);

}  // namespace zub::qip::screens
