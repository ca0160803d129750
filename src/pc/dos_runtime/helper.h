// The convention of the functions the compiler calls on its own (memcpy and its kind, the 64-bit
// division helpers, operator new and delete, the __cxa_ hooks): the C convention, the caller
// taking the arguments it pushed off the stack again, whatever convention the program's own
// functions follow (-mrtd). The compiler calls them so, and so does every call of a builtin such
// as __builtin_memcmp. Every such definition says KORVEL_HELPER; the build checks it
// (cmake/dos-conventions.cmake).
#pragma once

#define KORVEL_HELPER __attribute__((cdecl))
