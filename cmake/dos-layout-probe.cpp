// Compiled for DOS by cmake/dos-layout.cmake, never linked: the sizes of the heap's structures
// as KORVEL.COM lays them out, read from the assembly the compiler writes.
#include "picklist/item_list.h"
#include "screen/windows.h"

extern "C" {
extern const unsigned long KorvelListNodeBytes;
extern const unsigned long KorvelSavedWindowBytes;
const unsigned long KorvelListNodeBytes = sizeof(korvel::ListNode);
const unsigned long KorvelSavedWindowBytes = sizeof(korvel::SavedWindow);
}
