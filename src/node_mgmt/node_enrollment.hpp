#pragma once
// The "Node Enrollment" instruction page of My node: how to install the node on a server with the
// project's install script and where its enrollment token appears.

namespace zub::node_mgmt {

// Prints the page and waits for one line or Esc; never fails.
void node_enrollment_screen();

}  // namespace zub::node_mgmt
