# Regenerates the Python codec into OUT and compares it with the committed module.
file(REMOVE ${OUT})
execute_process(COMMAND ${PYTHON} ${WIREGEN} ${TABLE} --python ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wiregen failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${COMMITTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} differs from what the interface table generates; regenerate it with\n"
                      "  python3 tools/wiregen/wiregen.py bindings-python/interface/wire_interface.txt "
                      "--python python/formwork/_generated.py")
endif()
message(STATUS "the committed Python codec matches the interface table")
