; KORMW32X.DLL, a 16-bit NE library that echoes the requests it is given, so
; that a 32-bit test sees each block exactly as the 16-bit side saw it.
;
;   ordinal 2  DWORD FAR PASCAL InitEngine(LPVOID callback, LPVOID buffer)
;              1, or 0 when built with -DREFUSE_INIT
;   ordinal 3  DWORD FAR PASCAL Dispatch(LPVOID block, DWORD code)
;              the code's low byte in bits 24 to 31, the block's first three
;              bytes below it (0 for a null block, which is never touched);
;              code 3 then fills the block's 167-byte VirusEntry with the
;              search value at offset 167, repeated low byte first; code 6
;              copies the block's 283-byte FileRecord to its ScanReport area
;              at offset 283.
;
; Build: nasm -f bin [-DREFUSE_INIT] -o KORMW32X.DLL echo_engine.asm

bits 16
cpu 8086

ALIGN_SHIFT     equ 4                   ; segment data on 16-byte boundaries
NE_LIBRARY      equ 0x8000
NE_PROTECTED    equ 0x0008              ; with no automatic data segment
SEG_PRELOAD     equ 0x0040              ; fixed code, no relocations
OS_WINDOWS      equ 2
ENTRY_EXPORTED  equ 1

FILE_RECORD     equ 283                 ; scan form
VIRUS_ENTRY     equ 167

; ---- MS-DOS header and stub ------------------------------------------------
mz:
        db 'MZ'
        dw (file_end - mz) % 512        ; bytes in the last page
        dw (file_end - mz + 511) / 512  ; pages
        dw 0                            ; relocations
        dw 4                            ; header paragraphs
        dw 0, 0xFFFF                    ; extra paragraphs
        dw 0, stub_stack                ; SS:SP
        dw 0                            ; checksum
        dw 0, 0                         ; CS:IP
        dw 0x40                         ; relocation table
        dw 0                            ; overlay
        times 0x3C - ($ - mz) db 0
        dd ne - mz                      ; e_lfanew

stub:                                   ; at 0x40: CS:IP 0 once loaded
        mov ax, 0x4C01                  ; not a program for MS-DOS
        int 0x21
stub_stack equ 0x100
        align 16, db 0

; ---- NE header ---------------------------------------------------------------
ne:
        db 'NE'
        db 5, 10                        ; linker version
        dw entries - ne
        dw entries_end - entries
        dd 0                            ; checksum
        dw NE_LIBRARY | NE_PROTECTED
        dw 0                            ; no automatic data segment
        dw 0, 0                         ; heap, stack
        dd 0                            ; CS:IP: no initialisation code
        dd 0                            ; SS:SP
        dw (segments_end - segments) / 8
        dw 0                            ; module references
        dw nonresident_end - nonresident
        dw segments - ne
        dw resident - ne                ; no resources: the table is empty
        dw resident - ne
        dw imported - ne                ; module references: none
        dw imported - ne
        dd nonresident - mz             ; from the start of the file
        dw 0                            ; movable entries
        dw ALIGN_SHIFT
        dw 0                            ; resource segments
        db OS_WINDOWS
        db 0
        dw 0, 0                         ; no fast-load area
        dw 0                            ; code swap area
        dw 0x030A                       ; Windows 3.10

segments:
        dw (code - mz) >> ALIGN_SHIFT
        dw code_end - code
        dw SEG_PRELOAD
        dw code_end - code              ; allocation
segments_end:

resident:
        db 8, 'KORMW32X'
        dw 0
        db 10, 'INITENGINE'
        dw 2
        db 8, 'DISPATCH'
        dw 3
        db 0

imported:
        db 0

entries:
        db 1, 0                         ; ordinal 1: unused
        db 2, 1                         ; ordinals 2 and 3, fixed, in segment 1
        db ENTRY_EXPORTED
        dw init_engine - code
        db ENTRY_EXPORTED
        dw dispatch - code
        db 0
entries_end:

nonresident:
        db 20, 'KORMW32X echo engine'
        dw 0
        db 0
nonresident_end:

; ---- Code segment 1 ----------------------------------------------------------
        align 1 << ALIGN_SHIFT, db 0
code:

init_engine:
%ifdef REFUSE_INIT
        xor ax, ax
%else
        mov ax, 1
%endif
        xor dx, dx
        retf 8

; Stack after the frame: [bp+6] code (low word), [bp+8] code (high word),
; [bp+10] block offset, [bp+12] block selector.
dispatch:
        push bp
        mov bp, sp
        push si
        push di
        push ds
        les di, [bp+10]
        mov dh, [bp+6]
        xor dl, dl
        xor ax, ax
        mov cx, es
        jcxz .done
        mov ax, [es:di]
        mov dl, [es:di+2]
        cmp word [bp+8], 0
        jne .done
        cmp word [bp+6], 6
        je .scan
        cmp word [bp+6], 3
        je .first_virus
        jmp .done

.scan:                                  ; FileRecord to ScanReport
        push es
        pop ds
        mov si, di
        add di, FILE_RECORD
        mov cx, FILE_RECORD
        cld
        rep movsb
        jmp .done

.first_virus:                           ; the search value, over and over
        push ax
        push dx
        mov ax, [es:di+VIRUS_ENTRY]
        mov dx, [es:di+VIRUS_ENTRY+2]
        mov cx, VIRUS_ENTRY
        cld
.fill:
        stosb
        mov bl, al                      ; DX:AX rotated right by a byte
        mov al, ah
        mov ah, dl
        mov dl, dh
        mov dh, bl
        loop .fill
        pop dx
        pop ax

.done:
        pop ds
        pop di
        pop si
        pop bp
        retf 8
code_end:

file_end:
