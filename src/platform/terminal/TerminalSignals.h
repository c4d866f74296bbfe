// Process-wide signal plumbing for the terminal device. Handlers only set flags, wake the
// key wait through an event descriptor, or (for the fatal signals) run the registered clean-ups
// and put the terminal back with bytes and modes prepared in advance before taking the
// default action. A job-control stop gives the terminal back the same way, stops, and on the way
// on takes the key-reading modes again and flags a full redraw.
#pragma once

#include <termios.h>

#include <string_view>

namespace telvex::terminal_signals {

// Install the handlers (SIGINT, SIGWINCH; SIGTSTP, SIGCONT; every other signal whose default
// ends the process; SIGPIPE ignored) and the exit and terminate hooks. Counted: the last
// uninstall puts the previous handlers back.
void install();
void uninstall();

// Readable whenever a signal has arrived since the last drain.
int wakeFd();
void drainWake();

// SIGINT / SIGWINCH / SIGCONT since the last take.
bool takeBreak();
bool takeResize();
bool takeContinue();

// What a fatal signal writes to `fd` and which modes it sets on `modesFd` (-1: none) first.
void armEmergency(int fd, std::string_view bytes, int modesFd, const termios& modes);
void disarmEmergency();

// What a stop (SIGTSTP) writes to the emergency descriptor before it sets startModes on modesFd
// (-1: none) and stops, and the modes it sets again when the program goes on (SIGCONT). Armed
// while the program has the terminal: a command that runs has it in its own modes.
void armStop(std::string_view bytes, int modesFd, const termios& startModes, const termios& readingModes);

// While a command runs the terminal is the command's: a stop is not armed (the program stops
// with the command, as it is) and the terminal's quit key does not end the program.
void setCommandRunning(bool running);

// Whether the suspend key typed on terminalFd would stop this process group as the kernel stops
// it: the group is that terminal's foreground group, the stop is not ignored, and the group is not
// orphaned (a member has its parent in another group of the same session, which can continue it).
bool stopWouldHold(int terminalFd);
// Stops the process group as the terminal's suspend key does (armed: the terminal given back
// meanwhile); returns after the continue.
void stopGroup();

// A clean-up that a fatal signal and the terminate handler run before they put the terminal back
// (e.g. removing a file half written). It runs inside a signal handler: async-signal-safe only.
using CleanupHook = void (*)() noexcept;
inline constexpr int kCleanupHooks = 4;
// Registers a clean-up (once, however often it is added); false when all kCleanupHooks are taken.
bool addCleanup(CleanupHook hook);

// Called at exit() and from the terminate handler (an uncaught exception); nullptr clears it.
void setExitHook(void (*hook)(void*), void* data);
// Clears the exit hook if it was set with this data.
void clearExitHook(void* data);

}  // namespace telvex::terminal_signals
