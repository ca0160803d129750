# KORVEL.COM: the program's units and the runtime above the door, unchanged, plus the real-mode
# side of the runtime (src/pc/dos_runtime), compiled by clang for 16-bit real mode (386 or later,
# tiny model) and linked by ld.lld into an ELF whose image becomes the .COM file. Part of the
# default build, so every program unit is also compiled for DOS with warnings as errors.

# The newest clang first: clang 19 makes the image about 1.1 KB smaller than clang 14.
find_program(KORVEL_DOS_CXX NAMES clang++-19 clang++-16 clang++ clang++-14 REQUIRED)
find_program(KORVEL_DOS_LD NAMES ld.lld-19 ld.lld-16 ld.lld ld.lld-14 REQUIRED)
find_program(KORVEL_DOS_OBJCOPY NAMES llvm-objcopy llvm-objcopy-19 llvm-objcopy-16 llvm-objcopy-14
             objcopy REQUIRED)
# GNU objdump: its i8086 mode decodes the 16-bit code with the operand and address prefixes.
find_program(KORVEL_DOS_OBJDUMP NAMES objdump REQUIRED)
find_program(KORVEL_DOS_NM NAMES llvm-nm llvm-nm-19 llvm-nm-16 llvm-nm-14 nm REQUIRED)

file(GLOB KORVEL_DOS_RUNTIME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/pc/dos_runtime/*.cpp)
set(KORVEL_DOS_SOURCES ${KORVEL_UNIT_SOURCES} ${KORVEL_RUNTIME_SOURCES}
    ${KORVEL_DOS_RUNTIME_SOURCES})
set(KORVEL_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/src/pc/dos_runtime/korvel.ld)

# Only clang's own freestanding headers (stddef.h, stdint.h) are seen: -nostdlibinc keeps the
# host's C and C++ headers out. No x87: the machine need not have a coprocessor. __FILE__ names
# sources from the top of the tree, which keeps the invariant checks' texts short. For size, the
# objects are LLVM bitcode optimised together at link time, and calls pass their first three
# arguments in registers (the whole program, runtime and compiler helpers alike, is compiled so).
# A function takes the arguments it was passed on the stack off the stack itself as it returns
# (-mrtd), once, instead of every call doing so after it; the compiler's helpers, which it calls
# in the C convention, are declared so (src/pc/dos_runtime/runtime.cpp).
set(KORVEL_DOS_CXXFLAGS
    -std=c++17 -m16 -march=i386 -Oz -flto -mregparm=3 -mrtd
    ${KORVEL_FREESTANDING_FLAGS} -nostdlibinc
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie -fno-stack-protector
    -ffunction-sections -fdata-sections -mno-sse -mno-mmx -mno-80387 -mstack-alignment=4
    -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
    ${KORVEL_WARNINGS}
    -I${CMAKE_SOURCE_DIR}/src)

# Code generation at link time: byte and word loads stay as they are instead of becoming 32-bit
# zero-extending loads, which a 386 does not run faster and which cost a prefix each in 16-bit
# code.
set(KORVEL_DOS_LTO_FLAGS -mllvm=-fixup-byte-word-insts=false)

set(KORVEL_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(KORVEL_DOS_OBJECTS)
foreach(source ${KORVEL_DOS_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  set(object ${KORVEL_DOS_DIR}/${relative}.o)
  get_filename_component(object_dir ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_dir})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${KORVEL_DOS_CXX} ${KORVEL_DOS_CXXFLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${relative} for DOS"
    VERBATIM)
  list(APPEND KORVEL_DOS_OBJECTS ${object})
endforeach()

set(KORVEL_DOS_ELF ${KORVEL_DOS_DIR}/KORVEL.elf)
add_custom_command(
  OUTPUT ${KORVEL_DOS_ELF}
  COMMAND ${KORVEL_DOS_LD} -m elf_i386 -nostdlib --gc-sections ${KORVEL_DOS_LTO_FLAGS}
          -T ${KORVEL_DOS_LINKER_SCRIPT}
          -Map ${KORVEL_DOS_DIR}/KORVEL.map -o ${KORVEL_DOS_ELF} ${KORVEL_DOS_OBJECTS}
  DEPENDS ${KORVEL_DOS_OBJECTS} ${KORVEL_DOS_LINKER_SCRIPT}
  COMMENT "Linking KORVEL.COM"
  VERBATIM)

# The compiler's helpers, defined in the C convention the compiler calls them in (see the script).
set(KORVEL_DOS_CONVENTIONS ${KORVEL_DOS_DIR}/conventions.checked)
add_custom_command(
  OUTPUT ${KORVEL_DOS_CONVENTIONS}
  COMMAND ${CMAKE_COMMAND} -DCXX=${KORVEL_DOS_CXX} "-DOBJECTS=${KORVEL_DOS_OBJECTS}"
          -DSTAMP=${KORVEL_DOS_CONVENTIONS} -P ${CMAKE_SOURCE_DIR}/cmake/dos-conventions.cmake
  DEPENDS ${KORVEL_DOS_OBJECTS} ${CMAKE_SOURCE_DIR}/cmake/dos-conventions.cmake
  COMMENT "Checking the calling convention of the compiler's helpers"
  VERBATIM)

# The image is written only when the linked program holds no instruction newer than the 386
# and stays below 36 KiB (with .bss and the 4 KiB stack it must fit the 40 KiB the start-up
# keeps).
set(KORVEL_COM ${CMAKE_BINARY_DIR}/KORVEL.COM)
add_custom_command(
  OUTPUT ${KORVEL_COM}
  COMMAND ${CMAKE_COMMAND} -DELF=${KORVEL_DOS_ELF} -DCOM=${KORVEL_COM}
          -DOBJDUMP=${KORVEL_DOS_OBJDUMP} -DOBJCOPY=${KORVEL_DOS_OBJCOPY} -DMAX_SIZE=36863
          -P ${CMAKE_SOURCE_DIR}/cmake/dos-image.cmake
  DEPENDS ${KORVEL_DOS_ELF} ${KORVEL_DOS_CONVENTIONS} ${CMAKE_SOURCE_DIR}/cmake/dos-image.cmake
  COMMENT "Checking the instructions and size of KORVEL.COM"
  VERBATIM)
add_custom_target(korvel_com ALL DEPENDS ${KORVEL_COM})

# The figures the Linux build takes over from KORVEL.COM, so that both have the same memory:
# build/generated/pc/dos_layout.h for the Linux build's start-up (pc/sim_door) and the tests, and
# build/dos/layout.json for the scripted tests. Rewritten only when a figure changes, so a
# change of the program that keeps them recompiles nothing of the Linux build.
set(KORVEL_DOS_LAYOUT_HEADER ${CMAKE_BINARY_DIR}/generated/pc/dos_layout.h)
set(KORVEL_DOS_LAYOUT_JSON ${KORVEL_DOS_DIR}/layout.json)
set(KORVEL_DOS_PROBE_FLAGS ${KORVEL_DOS_CXXFLAGS})
list(REMOVE_ITEM KORVEL_DOS_PROBE_FLAGS -flto)
add_custom_command(
  OUTPUT ${KORVEL_DOS_LAYOUT_HEADER} ${KORVEL_DOS_LAYOUT_JSON}
  COMMAND ${CMAKE_COMMAND} -DNM=${KORVEL_DOS_NM} -DELF=${KORVEL_DOS_ELF} -DCXX=${KORVEL_DOS_CXX}
          "-DFLAGS=${KORVEL_DOS_PROBE_FLAGS}" -DPROBE=${CMAKE_SOURCE_DIR}/cmake/dos-layout-probe.cpp
          -DHEADER=${KORVEL_DOS_LAYOUT_HEADER} -DJSON=${KORVEL_DOS_LAYOUT_JSON}
          -P ${CMAKE_SOURCE_DIR}/cmake/dos-layout.cmake
  DEPENDS ${KORVEL_DOS_ELF} ${CMAKE_SOURCE_DIR}/cmake/dos-layout.cmake
          ${CMAKE_SOURCE_DIR}/cmake/dos-layout-probe.cpp
  COMMENT "Reading KORVEL.COM's memory figures for the Linux build"
  VERBATIM)
add_custom_target(korvel_dos_layout DEPENDS ${KORVEL_DOS_LAYOUT_HEADER} ${KORVEL_DOS_LAYOUT_JSON})
add_dependencies(korvel_door korvel_dos_layout)
target_include_directories(korvel_door PUBLIC ${CMAKE_BINARY_DIR}/generated)
