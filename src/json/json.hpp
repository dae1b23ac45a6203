#pragma once
// The JSON record layer: writers in two styles, the strict reader, codecs and described records.
#include "json/codec.hpp"     // IWYU pragma: export
#include "json/reader.hpp"    // IWYU pragma: export
#include "json/text_codecs.hpp"  // IWYU pragma: export
#include "json/record.hpp"    // IWYU pragma: export
#include "json/writer.hpp"    // IWYU pragma: export
#include "json/peer.hpp"      // IWYU pragma: export
