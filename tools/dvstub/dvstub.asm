; DVSTUB.COM: a resident DESQview stand-in for a plain DOS (DOSBox), so that KORVEL.COM can be
; run there and what it asks of DESQview compared with a run on the simulated PC.
;
; It answers the way the simulated DESQview answers a fresh desktop: the installation check
; (int 21h AX=2B01h), the direct services and message calls of int 15h the program uses, the
; shadow-buffer query (int 10h AH=FEh, answered with the real screen), takes int 16h keys from
; a file and keeps the mouse out (int 33h answers "no driver"). It records every int 15h call,
; the installation check and the shadow-buffer query (registers before and after, the words a
; message call took and left, the bytes handed over by address). When the program ends (int 21h
; AH=4Ch) it writes the exit code, the command tail, the cursor, the text screen and the record
; to the run's output file, then lets DOS end the program. Each time the program waits for a
; key (int 16h AH=00h or 10h) it appends the cursor and the text screen to the screen file: the
; output file's name with the extension SCR.
;
;   DVSTUB                       installs it (the first run only)
;   DVSTUB OUT KEYS [F][A][Vxxxx][Mn][R][L]
;                                arms it for the next program: OUT is the output file, KEYS a
;                                file of key words (scan code high, character low) or "-" for
;                                none; F starts a fresh desktop (forgets the own mailbox's name
;                                and the started programs), A plays DESQview absent, Vxxxx
;                                answers version xxxx (hex) instead of 022Ah, Mn sets video mode
;                                n (one digit) first, R leaves the mouse to DOS's own driver,
;                                L arms it for the program that the next program starts (int 21h
;                                AX=4B00h) instead: the next program is a loader, which is not
;                                served nor recorded, nor counted in the run's time.
;
; Arming takes two program ends: the control run's own end, then the program's.
;
; Output file: "DVST", exit code (word), video mode, cursor row, cursor column (bytes), a flag
; (word, 1 when the record overflowed), the program's PSP segment (word), the clock ticks from
; arming to the end (dword), the 128 bytes of the PSP from 80h, the 4000 bytes of the
; text screen, the record's length (word) and the record. Each entry of the record: interrupt
; number (byte); AX BX CX DX SI DI BP DS ES before (words); the same after; the count of words
; taken (byte) and the words, top first; the count of words left (byte) and the words, in push
; order; the count of bytes handed over (word, FFFFh for none) and the bytes. Screen file: per
; key wait the cursor row and column (bytes) and the 4000 bytes of the text screen.

        cpu     386
        bits    16
        org     100h

start:  jmp     install

; ---- answers of the simulated DESQview ---------------------------------------------------------

OWN_WINDOW      equ     3A00h
OWN_MAILBOX     equ     3A20h
FIRST_HANDLE    equ     3A40h
HANDLE_STEP     equ     20h
LAST_HANDLE     equ     7FE0h
FIRST_TIMER     equ     3000h
TIMER_STEP      equ     10h
TIMER_SLOTS     equ     16
RECORD_SIZE     equ     416
ERROR_ANSWER    equ     27              ; the error window was dismissed with Esc
IDLE_LIMIT      equ     1000            ; looks for input after the last key before the run stops
STOP_STATUS     equ     125             ; the exit status of a run the machine stopped
KEY_SLOTS       equ     512
TRACE_SIZE      equ     53248           ; past the resident code: see tracebuf
MULTIPLEX       equ     0DBh            ; int 2Fh AH: the resident copy answers here

; ---- resident data -----------------------------------------------------------------------------

armed           db      0               ; 2: the control run ends next; 1: the program runs;
                                        ; 3: a loader runs, the program it starts comes next
loader          db      0               ; 1: armed for the program a loader starts (L)
shell_psp       dw      0               ; the PSP of the shell that started the control run
present         db      1
version         dw      022Ah
dos_mouse       db      0               ; 1: int 33h goes to DOS's own mouse driver
outname         times 80 db 0
screenname      times 80 db 0
screens         db      0               ; 1 once the run's screen file exists

keycount        dw      0
keypos          dw      0
idle            dw      0               ; looks for input since the keys ran out
stop_now        db      0               ; 1: the run ends once the request is recorded
keybuf          times KEY_SLOTS dw 0

nextseg         dw      FIRST_HANDLE
namelen         dw      0               ; the own mailbox's name; 0: none
name            times 255 db 0

timer_used      times TIMER_SLOTS db 0
timer_running   times TIMER_SLOTS db 0
timer_deadline  times TIMER_SLOTS dd 0

; One interrupt in progress: the registers as they came (in_*), as they will leave (out_*).
in_regs:
in_ax   dw 0
in_bx   dw 0
in_cx   dw 0
in_dx   dw 0
in_si   dw 0
in_di   dw 0
in_bp   dw 0
in_ds   dw 0
in_es   dw 0
out_regs:
out_ax  dw 0
out_bx  dw 0
out_cx  dw 0
out_dx  dw 0
out_si  dw 0
out_di  dw 0
out_bp  dw 0
out_ds  dw 0
out_es  dw 0
REGS_BYTES      equ     18

call_int        db      0
call_sp         dw      0               ; SP at entry: IP, CS, FLAGS, then the pushed words
ntaken          db      0
taken           times 8 dw 0
nleft           db      0
left            times 4 dw 0
data_len        dw      0FFFFh
data_off        dw      0
data_seg        dw      0
ret_flags       dw      0

overflow        dw      0

old10   dd 0
old15   dd 0
old16   dd 0
old21   dd 0
old2f   dd 0
old33   dd 0

; ---- recording ---------------------------------------------------------------------------------

; Saves the registers of the interrupt as they came and as they will leave, and starts an entry.
; In: AL = interrupt number, every other register as the caller set it.
begin_call:
        mov     [cs:call_int], al
        mov     [cs:in_bx], bx
        mov     [cs:in_cx], cx
        mov     [cs:in_dx], dx
        mov     [cs:in_si], si
        mov     [cs:in_di], di
        mov     [cs:in_bp], bp
        mov     [cs:in_ds], ds
        mov     [cs:in_es], es
        push    ax
        mov     ax, [cs:saved_ax]
        mov     [cs:in_ax], ax
        pop     ax
        push    ds
        push    es
        push    si
        push    di
        push    cx
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     si, in_regs
        mov     di, out_regs
        mov     cx, REGS_BYTES / 2
        cld
        rep movsw
        mov     byte [ntaken], 0
        mov     byte [nleft], 0
        mov     word [data_len], 0FFFFh
        pop     cx
        pop     di
        pop     si
        pop     es
        pop     ds
        ret

saved_ax        dw      0

; Appends the entry in progress to the record (or sets the overflow flag when it does not fit).
end_call:
        pushad
        push    ds
        push    es
        push    cs
        pop     es
        cld
        ; size: 1 + 36 + 1 + 2n + 1 + 2m + 2 + data
        movzx   ax, byte [cs:ntaken]
        movzx   bx, byte [cs:nleft]
        add     ax, bx
        shl     ax, 1
        add     ax, 41
        mov     cx, [cs:data_len]
        cmp     cx, 0FFFFh
        je      .sized
        add     ax, cx
.sized: mov     di, [cs:tracelen]
        mov     bx, TRACE_SIZE
        sub     bx, di
        cmp     ax, bx
        jbe     .fits
        mov     word [cs:overflow], 1
        jmp     .done
.fits:  add     di, tracebuf
        push    cs
        pop     ds
        mov     al, [call_int]
        stosb
        mov     si, in_regs
        mov     cx, REGS_BYTES          ; in and out, one after the other
        rep movsw
        mov     al, [ntaken]
        stosb
        movzx   cx, al
        mov     si, taken
        rep movsw
        mov     al, [nleft]
        stosb
        movzx   cx, al
        mov     si, left
        rep movsw
        mov     ax, [data_len]
        stosw
        cmp     ax, 0FFFFh
        je      .stored
        mov     cx, ax
        mov     si, [data_off]
        mov     ds, [data_seg]
        rep movsb
        push    cs
        pop     ds
.stored:
        sub     di, tracebuf
        mov     [tracelen], di
.done:  pop     es
        pop     ds
        popad
        ret

; The bytes handed over by address: DX:SI, CX bytes.
set_data:
        mov     [cs:data_seg], dx
        mov     [cs:data_off], si
        mov     [cs:data_len], cx
        ret

; Takes the next word the program pushed (the top one first) into AX.
take:
        push    si
        push    bp
        movzx   si, byte [cs:ntaken]
        mov     bp, [cs:call_sp]
        shl     si, 1
        mov     ax, [ss:bp+si+6]
        mov     [cs:taken+si], ax
        inc     byte [cs:ntaken]
        pop     bp
        pop     si
        ret

; Leaves AX on the stack for the program (written when the call returns).
leave_word:
        push    bx
        movzx   bx, byte [cs:nleft]
        shl     bx, 1
        mov     [cs:left+bx], ax
        inc     byte [cs:nleft]
        pop     bx
        ret

; Leaves a handle: DX = segment, AX = offset (pushed segment first, so the offset is on top).
leave_handle:
        push    ax
        mov     ax, dx
        call    leave_word
        pop     ax
        jmp     leave_word

; Records the call, rebuilds the return frame below the words left, loads the registers the
; program gets and returns to it. Jumped to with SP as it was at entry.
finish_call:
        call    end_call
        cmp     byte [cs:stop_now], 0
        jne     stop_run
        ; the frame moves up by the words taken and down by the words left
        movzx   ax, byte [cs:ntaken]
        movzx   bx, byte [cs:nleft]
        sub     ax, bx
        shl     ax, 1                   ; AX = how far the frame moves up
        cli                             ; nothing may push below SP while the frame moves
        mov     bp, [cs:call_sp]
        mov     si, bp
        add     si, ax                  ; SI = the new SP
        test    ax, ax
        jz      .placed
        js      .down
        ; up: the highest word first
        mov     cx, [ss:bp+4]
        mov     [ss:si+4], cx
        mov     cx, [ss:bp+2]
        mov     [ss:si+2], cx
        mov     cx, [ss:bp]
        mov     [ss:si], cx
        jmp     .placed
.down:  mov     cx, [ss:bp]
        mov     [ss:si], cx
        mov     cx, [ss:bp+2]
        mov     [ss:si+2], cx
        mov     cx, [ss:bp+4]
        mov     [ss:si+4], cx
.placed:
        ; the words left: the last pushed sits right above the frame
        movzx   cx, byte [cs:nleft]
        jcxz    .stacked
        mov     bx, cx
        shl     bx, 1
        lea     di, [si+6]
.leave: sub     bx, 2
        mov     ax, [cs:left+bx]
        mov     [ss:di], ax
        add     di, 2
        loop    .leave
.stacked:
        mov     sp, si
        mov     ax, [cs:out_ax]
        mov     bx, [cs:out_bx]
        mov     cx, [cs:out_cx]
        mov     dx, [cs:out_dx]
        mov     si, [cs:out_si]
        mov     di, [cs:out_di]
        mov     bp, [cs:out_bp]
        mov     ds, [cs:out_ds]
        mov     es, [cs:out_es]
        iret

; Calls the previous handler of the interrupt with the registers as they came, keeps what it
; answers and returns it to the program with its flags. BX = address of the old vector.
chain_recorded:
        mov     [cs:chain_to], bx
        mov     ax, [cs:in_ax]
        mov     bx, [cs:in_bx]
        mov     ds, [cs:in_ds]
        pushf
        push    si
        mov     si, [cs:chain_to]
        push    word [cs:si+2]
        push    word [cs:si]
        pop     word [cs:chain_far]
        pop     word [cs:chain_far+2]
        pop     si
        popf
        pushf
        call    far [cs:chain_far]
        pushf
        pop     word [cs:ret_flags]
        mov     [cs:out_ax], ax
        mov     [cs:out_bx], bx
        mov     [cs:out_cx], cx
        mov     [cs:out_dx], dx
        mov     [cs:out_si], si
        mov     [cs:out_di], di
        mov     [cs:out_bp], bp
        mov     [cs:out_ds], ds
        mov     [cs:out_es], es
        ; the flags the handler answered, with the program's interrupt flag
        mov     bp, [cs:call_sp]
        mov     ax, [cs:ret_flags]
        and     ax, 0FDFFh
        mov     bx, [ss:bp+4]
        and     bx, 0200h
        or      ax, bx
        mov     [ss:bp+4], ax
        jmp     finish_call

chain_to        dw      0
chain_far       dd      0

; Enters a hook: saves AX, records the registers with AL = interrupt number, notes SP.
%macro ENTER_HOOK 1
        mov     [cs:saved_ax], ax
        mov     [cs:call_sp], sp
        mov     al, %1
        call    begin_call
        mov     ax, [cs:saved_ax]
%endmacro

; ---- int 15h -----------------------------------------------------------------------------------

int15:
        cmp     byte [cs:armed], 1
        jne     .old
        cmp     ah, 10h
        je      .ours
        cmp     ah, 11h
        je      .ours
        cmp     ah, 12h
        je      .ours
        cmp     ah, 86h
        je      .wait
.old:   jmp     far [cs:old15]
.wait:  ENTER_HOOK 15h
        mov     bx, old15
        jmp     chain_recorded
.ours:  ENTER_HOOK 15h
        sti
        cmp     ax, 1000h
        jne     .serve
        call    count_idle              ; giving up the time slice is a look for input too
.serve: cmp     byte [cs:present], 0
        je      .done                   ; no DESQview: nothing happens
        cmp     ah, 12h
        je      .message
        call    direct
        jmp     .done
.message:
        call    message
.done:  jmp     finish_call

; Direct services. In: registers as the program set them; answers go to out_*.
direct:
        cmp     ax, 1016h
        je      .is_object
        cmp     ax, 101Fh
        je      .error_window
        cmp     ax, 102Ch
        je      .start_app
        cmp     ax, 110Bh
        je      .api_level
        cmp     ax, 110Eh
        je      .find_mailbox
        ret                             ; pause, sound, critical regions, justify: nothing to say
.is_object:
        xor     ax, ax
        cmp     di, 0
        jne     .is_object_done
        mov     bx, es
        call    is_timer
        jnc     .live
        call    is_desktop_object
        jc      .is_object_done
.live:  mov     ax, 0FFFFh
.is_object_done:
        mov     [cs:out_bx], ax
        ret
.error_window:
        mov     cx, bx
        and     cx, 1FFFh
        mov     dx, es
        mov     si, di
        call    set_data
        mov     word [cs:out_bx], ERROR_ANSWER
        ret
.start_app:
        push    bx
        mov     cx, RECORD_SIZE
        mov     dx, es
        mov     si, di
        call    set_data
        pop     bx
        xor     ax, ax
        cmp     bx, RECORD_SIZE
        jne     .started
        cmp     byte [es:di], 0
        jne     .started
        mov     bx, [cs:nextseg]
        cmp     bx, FIRST_HANDLE
        jb      .started
        cmp     bx, LAST_HANDLE - HANDLE_STEP
        ja      .started
        mov     ax, bx
        add     bx, 2 * HANDLE_STEP
        mov     [cs:nextseg], bx
.started:
        mov     [cs:out_bx], ax
        ret
.api_level:
        mov     ax, [cs:version]
        mov     [cs:out_ax], ax
        ret
.find_mailbox:
        mov     dx, es
        mov     si, di
        call    set_data
        mov     word [cs:out_bx], 0
        mov     ax, [cs:namelen]
        or      ax, ax
        jz      .find_done
        cmp     ax, cx
        jne     .find_done
        push    ds
        push    cs
        pop     ds
        mov     si, name
        repe cmpsb
        pop     ds
        jne     .find_done
        mov     word [cs:out_bx], 0FFFFh
        mov     word [cs:out_ds], OWN_MAILBOX
        mov     word [cs:out_si], 0
.find_done:
        ret

; Carry clear when BX:0000 is a live timer of this run; AX = its slot.
is_timer:
        cmp     bx, FIRST_TIMER
        jb      .no
        mov     ax, bx
        sub     ax, FIRST_TIMER
        test    ax, TIMER_STEP - 1
        jnz     .no
        shr     ax, 4
        cmp     ax, TIMER_SLOTS
        jae     .no
        push    bx
        mov     bx, ax
        cmp     byte [cs:timer_used+bx], 0
        pop     bx
        je      .no
        clc
        ret
.no:    stc
        ret

; Carry clear when segment BX is a window or mailbox of the desktop: the own window and its
; mailbox, and the windows and mailboxes of the programs started since it was fresh.
is_desktop_object:
        cmp     bx, OWN_WINDOW
        je      .yes
        cmp     bx, OWN_MAILBOX
        je      .yes
        cmp     bx, FIRST_HANDLE
        jb      .no
        cmp     bx, [cs:nextseg]
        jae     .no
        push    ax
        mov     ax, bx
        sub     ax, FIRST_HANDLE
        test    ax, HANDLE_STEP - 1
        pop     ax
        jnz     .no
.yes:   clc
        ret
.no:    stc
        ret

; Takes a handle off the stack: BX = segment, DX = offset.
take_handle:
        call    take
        mov     dx, ax
        call    take
        mov     bx, ax
        ret

; The BIOS tick count into EAX.
ticks:
        push    es
        push    word 40h
        pop     es
        mov     eax, [es:6Ch]
        pop     es
        ret

; Message calls: BX = message and selector.
message:
        cmp     bx, 0001h
        je      .own_window
        cmp     bx, 0003h
        je      .own_mailbox
        cmp     bx, 010Bh
        je      .new_timer
        cmp     bx, 0200h
        je      .free
        cmp     bx, 0400h
        je      .read
        cmp     bx, 0A00h
        je      .add_to
        cmp     bx, 1100h
        je      .set_name
        cmp     bx, 0500h
        je      .write_handle
        cmp     bx, 0501h
        je      .write_own
        ret
.own_window:
        mov     dx, OWN_WINDOW
        xor     ax, ax
        jmp     leave_handle
.own_mailbox:
        mov     dx, OWN_MAILBOX
        xor     ax, ax
        jmp     leave_handle
.new_timer:
        xor     bx, bx
        xor     dx, dx
.slot:  cmp     byte [cs:timer_used+bx], 0
        je      .free_slot
        inc     bx
        cmp     bx, TIMER_SLOTS
        jb      .slot
        jmp     .timer_made             ; none left: handle 0
.free_slot:
        mov     byte [cs:timer_used+bx], 1
        mov     byte [cs:timer_running+bx], 0
        mov     dx, bx
        shl     dx, 4
        add     dx, FIRST_TIMER
.timer_made:
        xor     ax, ax
        jmp     leave_handle
.free:
        call    take_handle
        or      dx, dx
        jnz     .freed
        call    is_timer
        jc      .freed
        mov     bx, ax
        mov     byte [cs:timer_used+bx], 0
.freed: ret
.read:
        call    take_handle
        or      dx, dx
        jnz     .not_timer
        call    is_timer
        jc      .not_timer
        mov     bx, ax
        cmp     byte [cs:timer_running+bx], 0
        je      .ran_out
        shl     bx, 2
        mov     ecx, [cs:timer_deadline+bx]
        shr     bx, 2
.tick:  call    ticks
        sub     eax, ecx
        jns     .ran_out
        hlt                             ; until the next clock tick
        jmp     .tick
.ran_out:
        mov     byte [cs:timer_running+bx], 0
        call    ticks                   ; the time: ticks since midnight, as hundredths
        mov     ecx, 55
        mul     ecx
        mov     dx, ax
        shr     eax, 16
        xchg    ax, dx                  ; DX = high word, AX = low word
        jmp     leave_handle
.not_timer:
        xor     ax, ax
        xor     dx, dx
        jmp     leave_handle
.add_to:
        call    take_handle
        call    take
        mov     cx, ax
        call    take
        shl     eax, 16
        mov     ax, cx                  ; EAX = hundredths, signed
        or      dx, dx
        jnz     .added
        push    ax
        call    is_timer
        mov     si, ax
        pop     ax
        jc      .added
        ; ticks to wait: hundredths * 10 / 54.93 rounded up, and one more for the tick under way
        cmp     eax, 0
        jg      .positive
        xor     eax, eax
        jmp     .scaled
.positive:
        cmp     eax, 4000000
        jbe     .in_range
        mov     eax, 4000000
.in_range:
        mov     ecx, 1000
        mul     ecx
        add     eax, 5492
        mov     ecx, 5493
        xor     edx, edx
        div     ecx
        inc     eax
.scaled:
        mov     ecx, eax
        call    ticks
        add     eax, ecx
        mov     bx, si
        mov     byte [cs:timer_running+bx], 1
        shl     bx, 2
        mov     [cs:timer_deadline+bx], eax
.added: ret
.set_name:
        call    take_handle
        push    bx
        push    dx
        call    take                    ; length, low word
        mov     cx, ax
        call    take                    ; length, high word
        or      ax, ax
        jz      .short
        mov     cx, 255
.short: cmp     cx, 255
        jbe     .cut
        mov     cx, 255
.cut:   call    take
        mov     si, ax
        call    take
        mov     dx, ax
        call    set_data
        pop     ax                      ; the handle's offset
        pop     bx
        or      ax, ax
        jnz     .named
        cmp     bx, OWN_MAILBOX
        jne     .named
        ; the own mailbox keeps the name
        push    ds
        push    es
        mov     ds, dx
        push    cs
        pop     es
        mov     di, name
        mov     [cs:namelen], cx
        cld
        rep movsb
        pop     es
        pop     ds
.named: ret
.write_handle:
        call    take_handle
.write_own:
        call    take                    ; length, low word
        mov     cx, ax
        call    take                    ; length, high word
        or      ax, ax
        jz      .length
        mov     cx, 0FFFFh
.length:
        cmp     cx, 0FFFFh
        jne     .length_ok
        dec     cx                      ; FFFFh marks "no data"
.length_ok:
        call    take
        mov     si, ax
        call    take
        mov     dx, ax
        jmp     set_data

; ---- int 21h -----------------------------------------------------------------------------------

int21:
        cmp     byte [cs:armed], 1
        jne     .old
        cmp     ah, 4Ch
        je      end_of_program
        cmp     ax, 2B01h
        jne     .old
        cmp     cx, 4445h
        jne     .old
        cmp     dx, 5351h
        jne     .old
        ENTER_HOOK 21h
        cmp     byte [cs:present], 0
        je      .absent
        and     byte [cs:out_ax], 0
        mov     ax, [cs:version]
        mov     [cs:out_bx], ax
        jmp     finish_call
.absent:
        or      byte [cs:out_ax], 0FFh
        jmp     finish_call
.old:
        cmp     byte [cs:armed], 3
        je      .loader
        cmp     byte [cs:armed], 2
        jne     .chain
        cmp     ah, 4Ch
        jne     .chain
        mov     byte [cs:armed], 1      ; the control run ends: the program comes next
        cmp     byte [cs:loader], 0
        je      .chain
        mov     byte [cs:armed], 3      ; ... or the loader the shell starts next
        push    bx
        push    ds
        call    current_psp
        mov     ds, bx
        mov     bx, [16h]               ; the control run's parent: the shell
        mov     [cs:shell_psp], bx
        pop     ds
        pop     bx
        jmp     .chain
.loader:
        ; A program start that is not the shell's is the loader's: its program is the one.
        cmp     ax, 4B00h
        jne     .chain
        push    bx
        call    current_psp
        cmp     bx, [cs:shell_psp]
        pop     bx
        je      .chain
        mov     byte [cs:armed], 1
        push    eax
        call    ticks
        mov     [cs:armed_at], eax
        pop     eax
.chain: jmp     far [cs:old21]

; BX = the PSP of the program running now. Keeps every other register.
current_psp:
        push    ax
        mov     ah, 62h
        pushf
        call    far [cs:old21]
        pop     ax
        ret

; Calls DOS past the hook.
%macro DOS 0
        pushf
        call    far [cs:old21]
%endmacro

exit_code       dw      0
out_handle      dw      0
header          db      "DVST"
h_code          dw      0
h_mode          db      0
h_row           db      0
h_col           db      0
h_overflow      dw      0
h_psp           dw      0
h_ticks         dd      0
HEADER_BYTES    equ     17

armed_at        dd      0               ; the tick count when the stand-in was armed

; The program ends: the output file is written, then DOS ends the program as asked.
end_of_program:
        mov     byte [cs:armed], 0
        pusha
        push    ds
        push    es
        xor     ah, ah
        mov     [cs:h_code], ax
        push    word 40h
        pop     es
        mov     al, [es:49h]
        mov     [cs:h_mode], al
        mov     ax, [es:50h]
        mov     [cs:h_col], al
        mov     [cs:h_row], ah
        mov     ax, [cs:overflow]
        mov     [cs:h_overflow], ax
        call    ticks
        sub     eax, [cs:armed_at]
        mov     [cs:h_ticks], eax
        mov     ah, 62h
        DOS
        mov     [cs:h_psp], bx
        push    cs
        pop     ds
        mov     dx, outname
        xor     cx, cx
        mov     ah, 3Ch
        DOS
        jc      .written
        mov     [cs:out_handle], ax
        mov     dx, header
        mov     cx, HEADER_BYTES
        call    .write
        mov     ds, [cs:h_psp]
        mov     dx, 80h
        mov     cx, 128
        call    .write
        mov     ax, 0B800h
        cmp     byte [cs:h_mode], 7
        jne     .colour
        mov     ax, 0B000h
.colour:
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        call    .write
        push    cs
        pop     ds
        mov     dx, tracelen
        mov     cx, [tracelen]
        add     cx, 2
        call    .write
        mov     bx, [cs:out_handle]
        mov     ah, 3Eh
        DOS
.written:
        pop     es
        pop     ds
        popa
        jmp     far [cs:old21]
.write:
        mov     bx, [cs:out_handle]
        mov     ah, 40h
        DOS
        ret

; Writes the cursor (row, column) and the text screen: 4000 bytes from B800h, or B000h in the
; monochrome mode 7. BX = handle. Keeps every register but AX.
write_screen:
        push    cx
        push    dx
        push    ds
        push    es
        push    word 40h
        pop     es
        mov     ax, [es:50h]
        xchg    al, ah
        mov     [cs:cursor], ax
        push    cs
        pop     ds
        mov     dx, cursor
        mov     cx, 2
        mov     ah, 40h
        DOS
        mov     ax, 0B800h
        cmp     byte [es:49h], 7
        jne     .colour
        mov     ax, 0B000h
.colour:
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h
        DOS
        pop     es
        pop     ds
        pop     dx
        pop     cx
        ret

cursor  dw      0

; The program waits for a key: the screen it shows goes to the end of the screen file. Safe to
; call DOS here: the program asks for keys itself, never from inside DOS.
key_screen:
        pusha
        push    ds
        push    cs
        pop     ds
        mov     dx, screenname
        cmp     byte [screens], 0
        jne     .append
        xor     cx, cx
        mov     ah, 3Ch
        DOS
        jc      .done
        mov     byte [screens], 1
        jmp     .open
.append:
        mov     ax, 3D01h
        DOS
        jc      .done
        mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        DOS
        mov     ax, bx
.open:  mov     bx, ax
        call    write_screen
        mov     ah, 3Eh
        DOS
.done:  pop     ds
        popa
        ret

; ---- int 10h, 16h, 33h, 2Fh --------------------------------------------------------------------

int10:
        cmp     byte [cs:armed], 1
        jne     .old
        cmp     ah, 0FEh
        jne     .old
        ENTER_HOOK 10h
        jmp     finish_call             ; the task's buffer is the screen itself
.old:   jmp     far [cs:old10]

int16:
        cmp     byte [cs:armed], 1
        jne     .old
        cmp     ah, 00h
        je      .read
        cmp     ah, 10h
        je      .read
        cmp     ah, 01h
        je      .peek
        cmp     ah, 11h
        je      .peek
.old:   jmp     far [cs:old16]
.read:  call    key_screen
        push    bx
        push    cx
        mov     cl, ah                  ; the function: 00h passes over what it lacks
.rnext: mov     bx, [cs:keypos]
        cmp     bx, [cs:keycount]
        jae     stop_run
        shl     bx, 1
        mov     ax, [cs:keybuf+bx]
        inc     word [cs:keypos]
        test    cl, 10h
        jnz     .rgot
        call    standard_key
        jc      .rnext
.rgot:  mov     word [cs:idle], 0
        pop     cx
        pop     bx
        iret
.peek:  push    bp
        mov     bp, sp
        push    bx
        push    cx
        mov     cl, ah
.pnext: mov     bx, [cs:keypos]
        cmp     bx, [cs:keycount]
        jae     .none
        shl     bx, 1
        mov     ax, [cs:keybuf+bx]
        test    cl, 10h
        jnz     .pgot
        call    standard_key
        jnc     .pgot
        inc     word [cs:keypos]        ; passed over: out of the buffer unseen
        jmp     .pnext
.pgot:  mov     word [cs:idle], 0
        and     word [bp+6], 0FFBFh     ; ZF clear: a key is waiting
        pop     cx
        pop     bx
        pop     bp
        iret
.none:  or      word [bp+6], 0040h
        call    count_idle
        cmp     byte [cs:stop_now], 0
        jne     stop_run
        pop     cx
        pop     bx
        pop     bp
        iret

; The key in AX (the keys file holds them as an AT BIOS's AH=10h gives them) as AH=00h and 01h
; give it: carry set for a key an 83-key keyboard lacks (scan codes above 84h, Alt fill-ins
; F0h), else AX with a grey key's E0h as 00h and the keypad's Enter and slash as the main keys'.
standard_key:
        cmp     ah, 0E0h
        je      .pad
        cmp     ah, 84h
        ja      .skip
        or      ah, ah
        jz      .keep
        cmp     al, 0F0h
        je      .skip
        cmp     al, 0E0h
        jne     .keep
        xor     al, al
.keep:  clc
        ret
.pad:   mov     ah, 1Ch
        cmp     al, '/'
        jne     .keep
        mov     ah, 35h
        jmp     .keep
.skip:  stc
        ret

; A look for input (a key poll, a mouse read, a time-slice release) once the keys have run out:
; the run ends at the IDLE_LIMIT-th, as a polling program on the simulated PC does.
count_idle:
        push    ax
        mov     ax, [cs:keypos]
        cmp     ax, [cs:keycount]
        jb      .counted
        inc     word [cs:idle]
        cmp     word [cs:idle], IDLE_LIMIT
        jb      .counted
        mov     byte [cs:stop_now], 1
.counted:
        pop     ax
        ret

; The keys ran out: the run ends as the simulated PC ends it, with status 125.
stop_run:
        sti
        mov     ax, 4C00h + STOP_STATUS
        int     21h

int33:
        cmp     byte [cs:armed], 1
        jne     .old
        cmp     byte [cs:dos_mouse], 0
        jne     .dos
        xor     ax, ax                  ; no mouse driver
        iret
.dos:   cmp     ax, 0003h
        jne     .old
        pushf                           ; a read of DOS's own driver, counted as a look
        call    far [cs:old33]
        call    count_idle
        cmp     byte [cs:stop_now], 0
        jne     stop_run
        iret
.old:   jmp     far [cs:old33]

int2f:
        cmp     ah, MULTIPLEX
        jne     .old
        mov     al, 0FFh
        mov     bx, 'DV'
        push    cs
        pop     es
        iret
.old:   jmp     far [cs:old2f]

; The record's length, then the record. It lies over the transient part, which the resident
; copy never runs again, and ends below the segment's top.
tracelen        dw      0
tracebuf        equ     $
RESIDENT_BYTES  equ     tracebuf - start + 100h + TRACE_SIZE
        times   -(RESIDENT_BYTES > 0FF00h) db 0 ; fails when the record would not fit below 64 KiB

; ---- transient part ----------------------------------------------------------------------------

install:
        cld
        mov     ax, MULTIPLEX * 256
        xor     bx, bx
        int     2Fh
        cmp     al, 0FFh
        jne     .new
        cmp     bx, 'DV'
        jne     .new
        jmp     arm                     ; ES = the resident copy
.new:
        mov     si, hooks
.hook:  lodsb
        or      al, al
        jz      .hooked
        mov     ah, 35h
        push    ax
        int     21h
        lodsw
        mov     di, ax
        mov     [di], bx
        mov     [di+2], es
        pop     ax
        mov     ah, 25h
        mov     dx, [si]
        add     si, 2
        int     21h
        jmp     .hook
.hooked:
        mov     dx, installed_text
        mov     ah, 09h
        int     21h
        mov     es, [2Ch]
        mov     ah, 49h
        int     21h
        mov     dx, (RESIDENT_BYTES + 15) / 16
        mov     ax, 3100h
        int     21h

hooks:  db      10h
        dw      old10, int10
        db      15h
        dw      old15, int15
        db      16h
        dw      old16, int16
        db      21h
        dw      old21, int21
        db      2Fh
        dw      old2f, int2f
        db      33h
        dw      old33, int33
        db      0

installed_text  db      "DESQview stand-in resident", 13, 10, "$"
usage_text      db      "DVSTUB OUT KEYS [F][A][Vxxxx][Mn][R][L]", 13, 10, "$"
keys_text       db      "DVSTUB: cannot read the key file", 13, 10, "$"

; Arms the resident copy at ES for the next program, from the command tail.
arm:
        mov     si, 81h
        call    skip_blanks
        mov     di, outname
        call    copy_word
        jc      .usage
        ; the screen file: the same name with the extension SCR
        push    ds
        push    si
        push    es
        pop     ds
        mov     si, outname
        mov     di, screenname
        mov     cx, 80
        rep movsb
        mov     di, screenname
.name_end:
        cmp     byte [es:di], 0
        je      .extension
        inc     di
        jmp     .name_end
.extension:
        cmp     di, screenname + 4
        jb      .named
        cmp     byte [es:di-4], '.'
        jne     .named
        mov     word [es:di-3], 'SC'
        mov     byte [es:di-1], 'R'
.named: pop     si
        pop     ds
        mov     byte [es:screens], 0
        call    skip_blanks
        mov     di, keyname
        push    es
        push    ds
        pop     es
        call    copy_word
        pop     es
        jc      .usage
        ; flags
        mov     byte [es:present], 1
        mov     word [es:version], 022Ah
        mov     byte [es:dos_mouse], 0
        mov     byte [es:loader], 0
.flag:  call    skip_blanks
        lodsb
        and     al, 0DFh
        cmp     al, 'F'
        je      .fresh
        cmp     al, 'A'
        je      .absent
        cmp     al, 'V'
        je      .version
        cmp     al, 'M'
        je      .mode
        cmp     al, 'R'
        je      .mouse
        cmp     al, 'L'
        je      .loader
        jmp     .keys
.loader:
        mov     byte [es:loader], 1
        jmp     .flag
.mode:  lodsb
        sub     al, '0'
        xor     ah, ah
        int     10h
        jmp     .flag
.mouse: mov     byte [es:dos_mouse], 1
        jmp     .flag
.fresh: mov     word [es:nextseg], FIRST_HANDLE
        mov     word [es:namelen], 0
        jmp     .flag
.absent:
        mov     byte [es:present], 0
        jmp     .flag
.version:
        xor     dx, dx
        mov     cx, 4
.digit: lodsb
        sub     al, '0'
        cmp     al, 9
        jbe     .add
        and     al, 0DFh
        sub     al, 'A' - '0' - 10
.add:   shl     dx, 4
        or      dl, al
        loop    .digit
        mov     [es:version], dx
        jmp     .flag
.keys:
        mov     word [es:keycount], 0
        mov     word [es:keypos], 0
        mov     word [es:idle], 0
        mov     byte [es:stop_now], 0
        cmp     byte [keyname], '-'
        je      .ready
        mov     dx, keyname
        mov     ax, 3D00h
        int     21h
        jc      .no_keys
        mov     bx, ax
        push    ds
        push    es
        pop     ds
        mov     dx, keybuf
        mov     cx, KEY_SLOTS * 2
        mov     ah, 3Fh
        int     21h
        pop     ds
        jc      .no_keys
        shr     ax, 1
        mov     [es:keycount], ax
        mov     ah, 3Eh
        int     21h
.ready:
        ; a fresh record and fresh timers for the run
        mov     word [es:tracelen], 0
        mov     word [es:overflow], 0
        mov     di, timer_used
        mov     cx, TIMER_SLOTS * 2
        xor     al, al
        rep stosb
        push    es
        push    word 40h
        pop     es
        mov     eax, [es:6Ch]
        pop     es
        mov     [es:armed_at], eax
        mov     byte [es:armed], 2
        mov     ax, 4C00h
        int     21h
.no_keys:
        mov     dx, keys_text
        jmp     .fail
.usage: mov     dx, usage_text
.fail:  mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h

%include "words.inc"

keyname times 80 db 0
