// Included first in every source of the program's units when they are built for a fuzz target:
// their variables go to two sections of their own, so that the target can give every run the
// program's data as loaded (korvel_unit_data) and a zeroed .bss (korvel_unit_bss), as DOS gives
// KORVEL.COM at every start.
#pragma clang section bss = "korvel_unit_bss" data = "korvel_unit_data"
