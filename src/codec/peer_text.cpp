/*
 * Streams a peer's text through line() with its default character limit.
 */
#include "codec/peer_text.hpp"

#include <ostream>

namespace zub::codec {

std::ostream& operator<<(std::ostream& out, const PeerText& text) { return out << text.line(); }

}  // namespace zub::codec
