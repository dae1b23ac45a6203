/*
 * Passes the shell's start-up animation on to `rain`.
 */
#include "app/shell.hpp"
#include "rain/digital_rain.hpp"

namespace zub::app {

// Without `rain::` this would call itself endlessly.
void digital_rain() { rain::digital_rain(); }

}  // namespace zub::app
