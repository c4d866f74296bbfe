/* Ends as sz and rz of lrzsz end on a terminal: writes 4 KiB of dots and "OO", then flushes the
 * terminal's input and output (tcflush TCIOFLUSH), before anyone has read them. */
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
	static char bytes[4096 + 2];
	memset(bytes, '.', sizeof bytes - 2);
	memcpy(bytes + sizeof bytes - 2, "OO", 2);
	for (size_t done = 0; done < sizeof bytes;) {
		ssize_t n = write(STDOUT_FILENO, bytes + done, sizeof bytes - done);
		if (n <= 0) return 1;
		done += (size_t)n;
	}
	return tcflush(STDOUT_FILENO, TCIOFLUSH) == 0 ? 0 : 1;
}
