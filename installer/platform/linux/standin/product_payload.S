// The stand-in product's bytes, carried inside the stand-in installer.
    .section .rodata
    .globl standin_product_begin
    .globl standin_product_end
    .balign 16
standin_product_begin:
    .incbin STANDIN_PRODUCT_PATH
standin_product_end:
    .section .note.GNU-stack,"",@progbits
