// Places the inner installer's bytes, unchanged, in read-only data (ELF and PE alike).
#if defined(_WIN32)
    .section .rdata,"dr"
#else
    .section .rodata
#endif
    .globl quillmark_payload_begin
    .globl quillmark_payload_end
    .balign 16
quillmark_payload_begin:
    .incbin QUILLMARK_PAYLOAD_PATH
quillmark_payload_end:
#if !defined(_WIN32)
    .section .note.GNU-stack,"",@progbits
#endif
