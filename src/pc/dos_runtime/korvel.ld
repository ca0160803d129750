/* KORVEL.COM, tiny model: code, data, .bss, the stack and the heap share one 64 KiB
   segment whose first 256 bytes are the PSP. DOS loads the image at offset 100h and jumps to
   its first byte, so the entry code comes first. Only .text, .rodata, .init_array and .data
   are in the file; the rest is set up by the entry code at run time. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Measured under dosrun over the whole scenario table (--stack-size): the deepest run, the Start
   form, reaches 2.9 KiB below the top; the rest is room for interrupt handlers. */
STACK_SIZE = 4K;

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : ALIGN(4) {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.* .data.rel.ro .data.rel.ro.*) }
  __image_end = .;

  /* Zeroed by the entry code, four bytes at a time. */
  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __bss_dwords = (__bss_end - __bss_start) / 4;
  /* Static storage written before it is read (KORVEL_NOINIT): not cleared. */
  .noinit (NOLOAD) : { *(.noinit .noinit.*) }
  .stack (NOLOAD) : ALIGN(16) {
    . += STACK_SIZE;
    __stack_top = .;
  }
  /* The heap grows from here, up to the end of the segment, as the program asks DOS for more. */
  __heap_start = ALIGN(16);
  /* What the heap can grow to: the rest of the segment. The Linux build's heap gets the same
     figure, read from the linked program. */
  __heap_bytes = 0x10000 - __heap_start;
  /* The memory block the program keeps at start-up, counted from the PSP. */
  __program_paragraphs = __heap_start / 16;

  /* Nor a table of dynamic linking: the program is linked for its one address. */
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.got .got.plt) }
}

/* At most 40 KiB at start-up, so that at least 24 KiB of the segment are left for the heap. */
ASSERT(__heap_start <= 0xA000, "KORVEL.COM keeps more than 40 KiB at start-up")
ASSERT(_start == 0x100, "the entry code must be the first byte of the image")
