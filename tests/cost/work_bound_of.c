/* SPDX-License-Identifier: MIT */
/* The public header's work bound, as a C99 host computes it, for the calls
 * of a table: each line of standard input that is not blank and does not
 * start with '#' is
 *
 *     NAME MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE [anything]
 *
 * (reals as strtod reads them: hex floats and inf pass exactly), and the
 * program prints "NAME BOUND" for it, the bound as a hex float.  Used by
 * tests/cost/work_bound_instructions.py. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "count_reflections.h"

int main(void) {
  char line[4096];
  long number = 0;
  while (fgets(line, sizeof line, stdin) != NULL) {
    char name[256], text[5][128];
    int shell, i;
    double real[5];
    ++number;
    if (line[0] == '#' || strspn(line, " \t\r\n") == strlen(line)) continue;
    if (sscanf(line, "%255s %d %127s %127s %127s %127s %127s", name, &shell, text[0], text[1], text[2], text[3],
               text[4]) != 7) {
      fprintf(stderr, "line %ld: expected NAME MAX_SHELL and five reals\n", number);
      return 2;
    }
    for (i = 0; i < 5; ++i) {
      char* end = NULL;
      real[i] = strtod(text[i], &end);
      if (end == text[i] || *end != '\0') {
        fprintf(stderr, "line %ld: not a real: %s\n", number, text[i]);
        return 2;
      }
    }
    printf("%s %a\n", name,
           count_reflections_work_bound((int32_t)shell, real[0], real[1], real[2], real[3], real[4]));
  }
  return ferror(stdin) ? 1 : 0;
}
