# Applied to every target so that instrumented and plain code never mix in one process.
if(KELM_SANITIZE)
  string(REPLACE ";" "," _kelm_san "${KELM_SANITIZE}")
  add_compile_options(-fsanitize=${_kelm_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_kelm_san})
  message(STATUS "Sanitizers: ${_kelm_san}")
endif()
