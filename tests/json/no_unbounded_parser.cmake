# Fails when the program links nlohmann's own JSON parser. Every JSON text from outside must go
# through the record layer's reader (json::parse, json::read), which holds the nesting limit;
# nlohmann's parser has none, so one call of it on a peer's reply lets that peer nest values
# deeper than the stack can later copy or print. Checked on the linked program, so no spelling
# of the call (an alias, a stream operator, an accept()) gets past it.
if(NOT BINARY OR NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "no program to check: '${BINARY}'")
endif()
execute_process(COMMAND nm -C "${BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status
                ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BINARY}")
endif()
string(REGEX MATCHALL "[^\n]*nlohmann::([A-Za-z0-9_]+::)?detail::parser<[^\n]*" found "${symbols}")
if(found)
  list(GET found 0 first)
  message(FATAL_ERROR "${BINARY} links nlohmann's unbounded JSON parser; use json::parse / "
                      "json::read instead. First symbol:\n${first}")
endif()
message(STATUS "no unbounded JSON parser in ${BINARY}")
