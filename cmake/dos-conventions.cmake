# Checks that every function the compiler may call on its own is defined in the C convention.
# The program's own functions take their stack arguments off the stack as they return (-mrtd);
# the compiler calls its helpers (memcpy and its kind, the 64-bit arithmetic, operator new and
# delete, __cxa_*) in the C convention whatever their definition says, and where the two differ
# the optimiser takes the call for undefined behaviour and silently drops the code around it.
# So such a definition must say __attribute__((cdecl)) (src/pc/dos_runtime/runtime.cpp).
# Arguments: CXX, OBJECTS (the LLVM bitcode objects of the DOS build), STAMP.

set(helpers "mem[a-z]+|bcmp|str[a-z]+|__[A-Za-z0-9_]+|_Zn[wa][a-zA-Z0-9_]*|_Zd[la][a-zA-Z0-9_]*")
set(bad)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${CXX} -m16 -S -emit-llvm -x ir ${object} -o -
                  OUTPUT_VARIABLE ir RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CXX} could not read ${object}:\n${errors}")
  endif()
  string(REGEX MATCHALL "\ndefine [^\n]*x86_stdcallcc[^\n]*@(${helpers})\\(" found "${ir}")
  foreach(line IN LISTS found)
    string(REGEX MATCH "@[^(]+" name "${line}")
    list(APPEND bad "  ${name} in ${object}")
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR
          "Functions the compiler calls itself must be declared __attribute__((cdecl)):\n${bad}")
endif()
file(WRITE ${STAMP} "")
