# Writes the figures of the linked KORVEL.COM that the Linux build takes over, so that a run
# has the same memory on both: the bytes its heap may grow to (the linker script's
# __heap_bytes, read from the ELF's symbols) and the sizes of the structures it keeps on the
# heap (from a probe compiled for DOS). Writes HEADER (C++, for the Linux build's start-up and
# the tests) and JSON (for the scripted tests), each only when its contents change.
# Arguments: NM, ELF, CXX, FLAGS (a list), PROBE, HEADER, JSON.

execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES "([0-9a-fA-F]+) [aA] __heap_bytes")
  message(FATAL_ERROR "${NM} finds no __heap_bytes in ${ELF}")
endif()
math(EXPR heap_bytes "0x${CMAKE_MATCH_1}")

execute_process(COMMAND ${CXX} ${FLAGS} -S -o - ${PROBE} OUTPUT_VARIABLE assembly
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CXX} failed on ${PROBE}")
endif()
foreach(name ListNode SavedWindow)
  if(NOT assembly MATCHES "Korvel${name}Bytes:[ \t\r\n]+\\.long[ \t]+([0-9]+)")
    message(FATAL_ERROR "no size of ${name} in the probe's assembly")
  endif()
  set(${name}_bytes ${CMAKE_MATCH_1})
endforeach()

set(header "// Written by the build (cmake/dos-layout.cmake) from the linked KORVEL.COM.\n")
string(APPEND header "#pragma once\n\n#include \"pc/base.h\"\n\nnamespace pc {\n\n")
string(APPEND header "// The bytes KORVEL.COM's heap may grow to.\n")
string(APPEND header "constexpr size_t kDosHeapBytes = ${heap_bytes};\n")
string(APPEND header "// The sizes of the structures it keeps on the heap.\n")
string(APPEND header "constexpr size_t kDosListNodeBytes = ${ListNode_bytes};\n")
string(APPEND header "constexpr size_t kDosSavedWindowBytes = ${SavedWindow_bytes};\n\n")
string(APPEND header "}  // namespace pc\n")
set(json "{\"heapBytes\": ${heap_bytes}, \"listNodeBytes\": ${ListNode_bytes}, ")
string(APPEND json "\"savedWindowBytes\": ${SavedWindow_bytes}}\n")

foreach(pair "HEADER;header" "JSON;json")
  list(GET pair 0 path_var)
  list(GET pair 1 text_var)
  set(path ${${path_var}})
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL "${${text_var}}")
    file(WRITE ${path} "${${text_var}}")
  endif()
endforeach()
