# Run after a test executable links: writes one CTest entry per GoogleTest suite of EXE to OUT.
# Arguments: EXE, OUT, LABELS (comma-separated), PREFIX (entry name prefix), WORKDIR.
execute_process(COMMAND ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE _out RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${_rc}): ${_err}")
endif()
string(REPLACE "," ";" _labels "${LABELS}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_text "# Generated after linking ${EXE}. Do not edit.\n")
foreach(_line IN LISTS _lines)
  # Suite lines start in column one and end with "." (typed suites add a "# TypeParam" note).
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite ${CMAKE_MATCH_1})
    string(APPEND _text
      "add_test([==[${PREFIX}.${_suite}]==] [==[${EXE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${PREFIX}.${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " LABELS [==[${_labels}]==] TIMEOUT 1200)\n")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "${_text}")
file(RENAME ${OUT}.tmp ${OUT})
