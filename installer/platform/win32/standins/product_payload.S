// The stand-in product's bytes (quillmark.exe), embedded in the stand-in installer as installer/payload does.
    .section .rdata,"dr"
    .globl quillmark_standin_product_begin
    .globl quillmark_standin_product_end
    .balign 16
quillmark_standin_product_begin:
    .incbin QUILLMARK_STANDIN_PRODUCT_PATH
quillmark_standin_product_end:
