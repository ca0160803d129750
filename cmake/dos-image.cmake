# Turns the linked KORVEL.COM ELF into the .COM image, after checking that the code holds no
# instruction the 386 lacks and that the image stays below MAX_SIZE bytes.
# Arguments: ELF, COM, OBJDUMP, OBJCOPY, MAX_SIZE.

# No image at all while the checks fail, so nothing runs a stale one.
file(REMOVE ${COM})

execute_process(COMMAND ${OBJDUMP} -d -M i8086 --no-show-raw-insn ${ELF}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${ELF}")
endif()

# Instructions of the 486 and later (and MMX/SSE registers, and undecodable bytes). A plain
# `nop` (90h) is the 8086's; the multi-byte `nopw`/`nopl` (0Fh 1Fh) came with the Pentium Pro.
set(newer "bswap|xadd[bwl]?|cmpxchg(8b)?[bwl]?|invd|wbinvd|invlpg|cpuid|rdtscp?|rdmsr|wrmsr|rdpmc")
string(APPEND newer "|rsm|cmov[a-z]+|fcmov[a-z]+|fu?comip?|ud[012]|sysenter|sysexit|syscall")
string(APPEND newer "|sysret[lq]?|nop[wl]|endbr(32|64)|pause|popcnt[wl]?|lzcnt[wl]?|tzcnt[wl]?")
string(APPEND newer "|movbe[wl]?|crc32[bwl]?|prefetch[a-z0-9]*|[lms]fence|clflush(opt)?")
string(APPEND newer "|fxsave|fxrstor|fisttp[sl]?|emms|rdrand|rdseed|monitor|mwait|xgetbv")

string(REPLACE "\n" ";" lines "${listing}")
set(bad)
foreach(line IN LISTS lines)
  # "     1a4:\tmovw   %ax,%bx" -> the instruction text after the address.
  if(NOT line MATCHES "^ *([0-9a-f]+):\t(.*)$")
    continue()
  endif()
  set(address ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  string(REGEX MATCH "^[a-z0-9 ]+" words "${text}")
  string(REGEX REPLACE " +" ";" words "${words}")
  set(found FALSE)
  foreach(word IN LISTS words)
    if(word MATCHES "^(${newer})$")
      set(found TRUE)
    endif()
  endforeach()
  if(text MATCHES "%[xy]?mm[0-9]|\\(bad\\)")
    set(found TRUE)
  endif()
  if(found)
    list(APPEND bad "  ${address}: ${text}")
  endif()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "KORVEL.COM holds instructions the 386 does not have:\n${bad}")
endif()

execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${COM}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} failed on ${ELF}")
endif()
file(SIZE ${COM}.new size)
if(size GREATER MAX_SIZE)
  file(REMOVE ${COM}.new)
  message(FATAL_ERROR "KORVEL.COM is ${size} bytes, more than ${MAX_SIZE}")
endif()
file(RENAME ${COM}.new ${COM})
message(STATUS "KORVEL.COM: ${size} bytes")
