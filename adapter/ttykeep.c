/* ttykeep.so: loaded into sz and rz of lrzsz (LD_PRELOAD), it keeps what they have written to their
 * terminal when they flush it.
 *
 * lrzsz flushes its terminal, input and output (tcflush TCIOFLUSH), as it ends. On a
 * pseudo-terminal the output queue holds what the far side (an ssh server, a terminal emulator) has
 * not read yet, so that flush throws away the last bytes of the session, a send's closing "OO"
 * among them. Here only input is flushed: what was written stays queued in order, before anything
 * written after the program ends. */
#define _GNU_SOURCE
#include <sys/ioctl.h>
#include <termios.h>

int tcflush(int fd, int queue) {
	if (queue == TCOFLUSH) {
		struct termios modes;
		return tcgetattr(fd, &modes); /* nothing to do, but the same answer for a non-terminal */
	}
	return ioctl(fd, TCFLSH, queue == TCIOFLUSH ? TCIFLUSH : queue);
}
