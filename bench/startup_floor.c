/* The floor of start-up: a static program that writes the bytes of its first argument to standard
 * output in one write, then waits for one byte of input, as telvex waits for a key. */
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const size_t length = strlen(argv[1]);
  if (write(1, argv[1], length) != (ssize_t)length) return 1;
  char key;
  return read(0, &key, 1) < 0;
}
