/* Prints the console's column table: every code point whose width the C library's wcwidth (in a
 * UTF-8 locale, C.UTF-8 by default) gives as other than 1, in ranges {first, last, width}, where
 * width -1 means "not printable". The console counts columns with this table instead of asking
 * wcwidth at run time, since the user's own locale need not be a UTF-8 one.
 *
 *   cc -O2 -o column_table tools/columns/column_table.c
 *   ./column_table > src/core/column_ranges.inc
 */
#define _XOPEN_SOURCE 700
#include <gnu/libc-version.h>
#include <locale.h>
#include <stdio.h>
#include <wchar.h>

int main(int argc, char** argv) {
  const char* locale = argc > 1 ? argv[1] : "C.UTF-8";
  if (!setlocale(LC_CTYPE, locale)) {
    fprintf(stderr, "locale %s is not available\n", locale);
    return 1;
  }
  printf("// Code points whose width in terminal columns is not 1, as {first, last, width}, sorted;\n");
  printf("// width -1: not printable. Made by tools/columns/column_table.c from wcwidth in %s\n",
         locale);
  printf("// (glibc %s).\n", gnu_get_libc_version());
  long first = -1;
  int width = 1;
  int on_line = 0;
  for (long c = 0; c <= 0x110000; ++c) {
    int w = c <= 0x10FFFF ? wcwidth((wchar_t)c) : 1;
    if (first >= 0 && w == width) continue;
    if (first >= 0 && width != 1) {
      printf("{0x%lX, 0x%lX, %d},%s", first, c - 1, width, ++on_line % 4 == 0 ? "\n" : " ");
    }
    first = c;
    width = w;
  }
  if (on_line % 4 != 0) printf("\n");
  return 0;
}
