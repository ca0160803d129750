; TAILEXEC.COM: starts a program with a command tail read from a file, any bytes (a NUL too),
; the way one program starts another, and ends with the program's exit code as its own (so a
; batch file's ERRORLEVEL is the program's).
;
;   TAILEXEC PROGRAM TAILFILE
;
; PROGRAM is the program's full name (with its extension; no search of the PATH). TAILFILE holds
; the tail's bytes, at most 127 of them; DOS hands them over as they are: the count byte, the
; bytes, then a carriage return where there is room for it (after at most 126 bytes). The
; program inherits the environment and the open handles (standard output redirected stays
; redirected). It makes no other request of DOS than these: shrink its own block (4Ah), read the
; tail file (3Dh, 3Fh, 3Eh), start the program (4B00h), take its exit code (4Dh), end (4Ch);
; and on a failure print a message (40h) and end with 255.

        cpu     386
        bits    16
        org     100h

FAILURE         equ     255
MAX_TAIL        equ     127

start:  cld
        mov     sp, stack_top
        ; Give back every paragraph past the stack, so that DOS has memory for the program.
        mov     bx, (image_end - start + 100h + 15) / 16
        mov     ah, 4Ah                 ; ES = the PSP, as DOS starts a .COM program
        int     21h
        mov     dx, memory_text
        jc      fail

        mov     si, 81h
        call    skip_blanks
        mov     di, program
        call    copy_word
        jc      usage
        call    skip_blanks
        mov     di, tailname
        call    copy_word
        jc      usage

        mov     dx, tailname
        mov     ax, 3D00h
        int     21h
        jc      no_tail
        mov     bx, ax
        mov     dx, tail + 1
        mov     cx, MAX_TAIL + 1        ; one more than fits, to tell a tail that is too long
        mov     ah, 3Fh
        int     21h
        jc      no_tail
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     cx
        mov     dx, long_text
        cmp     cx, MAX_TAIL
        ja      fail
        mov     [tail], cl
        mov     di, cx
        mov     byte [tail + 1 + di], 0Dh

        mov     [block_tail + 2], cs
        mov     [block_fcb1 + 2], cs
        mov     [block_fcb2 + 2], cs
        mov     [saved_sp], sp
        mov     dx, program
        mov     bx, block
        mov     ax, 4B00h
        int     21h
        ; DOS may have left nothing but CS:IP as it was.
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [cs:saved_sp]
        sti
        mov     ds, ax
        mov     es, ax
        cld
        mov     dx, exec_text
        jc      fail
        mov     ah, 4Dh
        int     21h                     ; AL = the program's exit code
        mov     ah, 4Ch
        int     21h

usage:  mov     dx, usage_text
        jmp     fail
no_tail:
        mov     dx, tail_text
; Prints the message at DX (a count byte, then the text) to standard error and ends with 255.
fail:   mov     si, dx
        lodsb
        movzx   cx, al
        mov     dx, si
        mov     bx, 2
        mov     ah, 40h
        int     21h
        mov     ax, 4C00h + FAILURE
        int     21h

%include "words.inc"

%macro MESSAGE 2
%1      db      %%end - %%text
%%text  db      %2, 13, 10
%%end:
%endmacro

MESSAGE usage_text, "TAILEXEC PROGRAM TAILFILE"
MESSAGE memory_text, "TAILEXEC: cannot shrink its memory"
MESSAGE tail_text, "TAILEXEC: cannot read the tail file"
MESSAGE long_text, "TAILEXEC: the tail file holds more than 127 bytes"
MESSAGE exec_text, "TAILEXEC: cannot start the program"

; The EXEC parameter block: the environment (0: the caller's), the command tail, two FCBs.
block:          dw      0
block_tail:     dw      tail, 0
block_fcb1:     dw      fcb, 0
block_fcb2:     dw      fcb, 0
; An empty FCB: drive 0 (the current one), a blank name.
fcb:            db      0
                times 11 db ' '
                times 24 db 0

saved_sp        dw      0
program         times 80 db 0
tailname        times 80 db 0
tail            times 1 + MAX_TAIL + 1 db 0     ; count, bytes, carriage return

                align   2
                times 512 db 0
stack_top:
image_end:
