/* The floor of start-up: a static program that writes the bytes of its first argument to standard
 * output in one write, then waits for one byte of input, as telvex waits for a key.
 *
 * The benchmark also links it dynamically: with the C library alone, the least any program can do
 * that loads glibc at run time; and, built with WITH_TERMINFO, with the C library and libtinfo,
 * reading the terminal's entry (setupterm) before it writes, the least a program can do that draws
 * through terminfo and loads the same shared libraries as telvex. */
#include <string.h>
#include <unistd.h>
#ifdef WITH_TERMINFO
#include <term.h>
#endif

int main(int argc, char** argv) {
  if (argc < 2) return 2;
#ifdef WITH_TERMINFO
  int status = 0;
  if (setupterm(NULL, 1, &status) != 0) return 3;
#endif
  const size_t length = strlen(argv[1]);
  if (write(1, argv[1], length) != (ssize_t)length) return 1;
  char key;
  return read(0, &key, 1) < 0;
}
