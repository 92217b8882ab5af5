// Places the inner installer's bytes, unchanged, in read-only data (ELF and PE alike).
#if defined(_WIN32)
    .section .rdata,"dr"
#else
    .section .rodata
#endif
    .globl quillmark_payload_begin
    .globl quillmark_payload_end
#if defined(_WIN32)
    .balign 16
#else
    // Whole 64 KiB windows of its own: the kernel maps file pages around each fault in such windows, so a read
    // of neighbouring data never brings payload pages into memory with it.
    .balign 65536
#endif
quillmark_payload_begin:
    .incbin QUILLMARK_PAYLOAD_PATH
quillmark_payload_end:
#if !defined(_WIN32)
    .balign 65536
#endif
#if !defined(_WIN32)
    .section .note.GNU-stack,"",@progbits
#endif
