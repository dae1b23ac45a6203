#pragma once
// What identifies this installation for the device bindings of the wallets: a description of the
// machine, the user account, the data folder and the program's folder, and a readable label.

#include <string>

namespace zub::wallet {

// "zub-device-v1\nos={}\nhost={}\nuser={}\ndata_dir={}\nexe_dir={}\nportable={}\n". The host is
// $COMPUTERNAME, else $HOSTNAME, else the system's host name, else "unknown-host"; the user is
// $USERNAME, else $USER, else the login name, else "unknown-user"; both folders in their
// resolved form where they can be resolved. Never fails.
std::string device_fingerprint_material();

// "{host} / {root}": the host as above (else "device") and the first component of the data
// folder ("/" for an absolute path, "local" for an empty one).
std::string device_label();

}  // namespace zub::wallet
