/* ttyrelay: runs a program with pipes for its standard input and output and copies the bytes
 * between them and the terminal, which it holds in raw mode meanwhile, until the program has
 * ended and everything it wrote has been written to the terminal.
 *
 *   ttyrelay PROGRAM [ARG...]
 *
 * sz and rz of lrzsz flush their terminal (tcflush TCIOFLUSH) as they end; on a pseudo-terminal
 * that throws away their last bytes (the closing "OO") before the far side has read them. Through
 * the relay they flush nothing: their output is a pipe, and what they wrote is already in the
 * terminal's queue when the relay ends. When the relay's standard error is the terminal, the
 * program's goes into the same pipe as its output, so that its messages keep their place among
 * its bytes, as on the terminal itself; otherwise it is the relay's.
 *
 * Without a terminal on standard input and output, the program is run as it is. The exit status
 * is the program's, or 128 + the signal that ended it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { chunk = 65536 };

static volatile sig_atomic_t pending_signal;

static void note_signal(int sig) { pending_signal = sig; }

static void fail(const char *what) {
	fprintf(stderr, "ttyrelay: %s: %s\n", what, strerror(errno));
	exit(127);
}

/* Writes all of buf to fd (blocking); 0, or -1 when fd no longer takes output. */
static int write_all(int fd, const char *buf, size_t size) {
	while (size > 0) {
		ssize_t n = write(fd, buf, size);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) return -1;
		buf += n;
		size -= (size_t)n;
	}
	return 0;
}

static int to_child = -1;

/* Input: what the terminal sends goes to the program until either side closes. The thread ends
 * with the process, which may leave it waiting in read(). */
static void *copy_input(void *unused) {
	(void)unused;
	static char input[chunk];
	for (;;) {
		ssize_t n = read(STDIN_FILENO, input, sizeof input);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0 || write_all(to_child, input, (size_t)n) != 0) break;
	}
	close(to_child); /* the program reads the end of its input */
	return NULL;
}

int main(int argc, char **argv) {
	if (argc < 2) {
		fputs("usage: ttyrelay PROGRAM [ARG...]\n", stderr);
		return 2;
	}
	struct termios saved;
	if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
		execvp(argv[1], argv + 1);
		fail(argv[1]);
	}

	int in[2], out[2];
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fail("pipe");
	struct termios raw = saved;
	cfmakeraw(&raw);
	raw.c_cc[VMIN] = 1;
	raw.c_cc[VTIME] = 0;
	/* Set before the program starts, so that nothing it is sent is echoed or changed. */
	tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);

	pid_t child = fork();
	if (child < 0) {
		tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
		fail("fork");
	}
	if (child == 0) {
		dup2(in[0], STDIN_FILENO);
		if (isatty(STDERR_FILENO)) dup2(out[1], STDERR_FILENO);
		dup2(out[1], STDOUT_FILENO);
		execvp(argv[1], argv + 1);
		fprintf(stderr, "ttyrelay: %s: %s\n", argv[1], strerror(errno));
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	to_child = in[1];

	/* A terminating signal goes on to the program, and the relay ends when the program does, with
	 * the terminal's modes restored. The input thread takes none, so that they interrupt the
	 * output loop. */
	struct sigaction action;
	memset(&action, 0, sizeof action);
	action.sa_handler = note_signal;
	sigemptyset(&action.sa_mask);
	sigset_t blocked, previous;
	sigemptyset(&blocked);
	static const int passed_on[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
	for (size_t i = 0; i < sizeof passed_on / sizeof passed_on[0]; i++) {
		sigaction(passed_on[i], &action, NULL);
		sigaddset(&blocked, passed_on[i]);
	}
	signal(SIGPIPE, SIG_IGN);
	pthread_sigmask(SIG_BLOCK, &blocked, &previous);
	pthread_t input;
	int have_input = pthread_create(&input, NULL, copy_input, NULL) == 0;
	pthread_sigmask(SIG_SETMASK, &previous, NULL);
	if (!have_input) close(to_child);

	/* Output: each read is written whole before the next, so that the order stays. */
	static char output[chunk];
	int terminal_out = 1;
	for (;;) {
		if (pending_signal) {
			kill(child, pending_signal);
			pending_signal = 0;
		}
		ssize_t n = read(out[0], output, sizeof output);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) break; /* the program and everything it started have closed their output */
		/* sz writes a subpacket of about 1 KiB at a time: after a small piece, a moment for the
		 * next ones to come, so that one write to the terminal carries several. */
		if (n < (ssize_t)(sizeof output / 16)) {
			const struct timespec moment = {0, 50 * 1000};
			nanosleep(&moment, NULL);
			int more = 0;
			if (ioctl(out[0], FIONREAD, &more) == 0 && more > 0) {
				size_t room = sizeof output - (size_t)n;
				ssize_t m = read(out[0], output + n, (size_t)more < room ? (size_t)more : room);
				if (m > 0) n += m;
			}
		}
		if (terminal_out && write_all(STDOUT_FILENO, output, (size_t)n) != 0) terminal_out = 0;
	}
	close(out[0]);

	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
		if (pending_signal) kill(child, pending_signal);
		pending_signal = 0;
	}
	/* The output stays queued for the terminal; only input the program left unread goes. */
	tcflush(STDIN_FILENO, TCIFLUSH);
	tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
	if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
	return WEXITSTATUS(status);
}
