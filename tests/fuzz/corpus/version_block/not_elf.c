/* Places a 16-byte constant in section .vok_version, kept even when unreferenced. */
__attribute__((section(".vok_version"), used, aligned(4)))
const unsigned char vok_version_block[16] = {'V','O','K','V','E','R','S',0, 0,0,1,0, 0,0,0,0};
