// fuzz-end: linked into the fuzz build only, in front of libf2c's fatal exit
// (-Wl,--wrap=sig_die).  AFL++ counts every SIGABRT as a crash, and the
// program's documented end on an answer that it cannot read is libf2c's
// four-line failure report, then an abort.  With SQUARES_FUZZ_END set, that
// one end exits with status 3 instead, after the same flushes and exit
// processing.  Every other call (a signal's message, a report that libf2c's
// state says is not the documented one) goes on to libf2c's own and aborts.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <f2c.h>
// libf2c's own header for its units and its state, from the library's source
// that the sanitizer build compiles.
#include "fio.h"

extern "C" {
extern const char *f__fmtbuf;
void f_exit(void);
void __real_sig_die(const char *text, int kill);
void __wrap_sig_die(const char *text, int kill);
}

// What the report's last three lines are printed from: "apparent state:
// unit 5 (unnamed)", "last format: list io", "lately reading direct
// formatted external", completed by this call's " IO".  The first line, the
// where and why, is the same call's in every report.
static bool ends_the_documented_report(const char *text, int kill)
{
	return kill != 0 && strcmp(text, " IO") == 0 && f__curunit == &f__units[5] &&
	       f__curunit->ufnm == nullptr && f__fmtbuf != nullptr &&
	       strcmp(f__fmtbuf, "list io") == 0 && f__reading && !f__sequential && f__formatted &&
	       f__external;
}

void __wrap_sig_die(const char *text, int kill)
{
	// Asked at the call, not before: AFL++'s fork server starts in a
	// constructor, and what is set up before it is shared by every run.
	if (getenv("SQUARES_FUZZ_END") == nullptr || !ends_the_documented_report(text, kill))
		__real_sig_die(text, kill);
	// libf2c's own end, up to the abort, which _exit stands for: neither
	// flushes standard output or runs the functions registered at exit.
	fprintf(stderr, "%s\n", text);
	fflush(stderr);
	f_exit();
	fflush(stderr);
	_exit(3);
}
