/* Prints, as C source, the four coding tables of this machine's libzvbi that
 * its header's inline coders (vbi_rev8, vbi_ham8, vbi_unham8, vbi_par8,
 * vbi_unpar8 and the Hamming 24/18 decoder) read. tools/test-ppc compiles
 * them for the target when there is no source of the whole library: the
 * test files that use no more of libzvbi than these coders then build and
 * check the decoder against libzvbi's own tables.
 *
 *     cc zvbi-tables.c $(pkg-config --cflags --libs zvbi-0.2) && ./a.out > tables.c */
#include <libzvbi.h>
#include <stdio.h>

static void print(const char* declaration, const void* table, int size, int is_signed)
{
    printf("%s = {", declaration);
    for (int i = 0; i < size; ++i) {
        const int v = is_signed ? ((const signed char*)table)[i] : ((const unsigned char*)table)[i];
        printf("%s%s%d", i ? "," : "", i % 16 ? "" : "\n    ", v);
    }
    printf("\n};\n");
}

int main(void)
{
    printf("/* libzvbi's coding tables, as its library on the build machine holds them. */\n");
    printf("#include <stdint.h>\n");
    print("const uint8_t _vbi_bit_reverse[256]", _vbi_bit_reverse, 256, 0);
    print("const uint8_t _vbi_hamm8_fwd[16]", _vbi_hamm8_fwd, 16, 0);
    print("const int8_t _vbi_hamm8_inv[256]", _vbi_hamm8_inv, 256, 1);
    print("const int8_t _vbi_hamm24_inv_par[3][256]", _vbi_hamm24_inv_par, 3 * 256, 1);
    return 0;
}
