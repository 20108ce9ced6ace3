/* The floor of a program that starts, writes a line and exits, linked with
   no dynamic loader at all (bench/startup.sh). */
#include <stdio.h>

int main(void) {
  puts("hello");
  return 0;
}
