#include "chat/relay.hpp"
