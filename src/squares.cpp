// squares: a console test dialogue.  It writes a banner, asks four times for
// a whole number, writes each number back with its square and stops.
//
// All console traffic goes through libf2c's list-directed statements on the
// preconnected units (5 is standard input, 6 standard output).  libf2c's own
// main() sets up the units and signal handlers and then calls MAIN__; every
// statement leaves errors and end of input to the library, which reports them
// on standard error and aborts.

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// f2c.h defines abs, min and max as macros: it comes after every standard header.
#include <f2c.h>

static_assert(sizeof(integer) == 4, "libf2c's integer must be 4 bytes: items are passed with type code 3");

// f2c.h declares the library's types but not its entry points.
extern "C" {
integer s_wsle(cilist *control);
integer s_rsle(cilist *control);
integer do_lio(ftnint *type, ftnint *count, char *item, ftnlen length);
integer e_wsle(void);
integer e_rsle(void);
int s_stop(char *text, ftnlen length);
int MAIN__(void);

// List input reads its characters through l_getc, which s_rsle points at
// t_getc; f__ltype is zero after a null value and f__lx holds the value read,
// before it is converted to the item's type.
extern int (*l_getc)(void);
int t_getc(void);
extern int f__ltype;
extern double f__lx;
// The stream of the statement under way: standard input, in a read.
extern FILE *f__cf;
}

// The library takes these by non-const pointer but never writes to them.
// Fields: errors and end of input are fatal (0), unit, no format, no record.
static cilist to_stdout = {0, 6, 0, nullptr, 0};
static cilist from_stdin = {0, 5, 0, nullptr, 0};
static ftnint text_type = 9;
static ftnint integer_type = 3;
static ftnint one_item = 1;

static char blank[] = " ";
static char rule[] = "-------------------------";
static char prompt[] = "Enter a number";
static char number_is[] = "The number is ";
static char square_is[] = " square is ";
static char done_testing[] = "Done testing";
static char no_stop_text[] = "";

// Texts go to the library with their length and without the terminator.
template <ftnlen N> static void put_text(char (&text)[N])
{
	do_lio(&text_type, &one_item, text, N - 1);
}

static void put_integer(integer *value)
{
	do_lio(&integer_type, &one_item, reinterpret_cast<char *>(value), sizeof *value);
}

// The system's error for the first write to standard output that failed.
// With stdbuf -oL or -o0 each record is written as it is made, and errno
// has moved on long before the end of the run, so it is kept here.
static int write_error = 0;

// e_wsle writes the whole record with one fputs and calls nothing after
// it, so errno still holds that write's error when the stream has just
// failed.
static void end_record(void)
{
	e_wsle();
	if (write_error == 0 && ferror_unlocked(stdout))
		write_error = errno;
}

template <ftnlen N> static void text_record(char (&text)[N])
{
	s_wsle(&to_stdout);
	put_text(text);
	end_record();
}

// libf2c's start-up handles interrupt, termination and quit with handlers
// that write a message and call exit() or abort().  Run at any moment, they
// can land inside malloc, stdio or exit() itself, and then deadlock, corrupt
// the heap or write the buffered records twice.  So from a static
// initializer on, before libf2c's main() runs, a handler of the program's
// own stands in for them, and libf2c's main() installs its handlers through
// __wrap_signal (-Wl,--wrap=signal), which keeps them for later.  The
// program's handler runs libf2c's only while the program waits for input,
// in poll or just before it, with no call of the C library under way;
// anywhere else it notes the signal, and libf2c's handler runs at the next
// safe point: at the start of MAIN__, at the wait, after the final flush.
// A second signal while it runs is only noted; so is one that comes after
// the final flush, and the program exits 0, its work done.
extern "C" {
using handler_t = void (*)(int);
handler_t __real_signal(int sig, handler_t handler);
handler_t __wrap_signal(int sig, handler_t handler);
}

static const int guarded_signals[] = {SIGINT, SIGTERM, SIGQUIT};
static handler_t libf2c_handler[NSIG];
static volatile sig_atomic_t noted[NSIG];
static volatile sig_atomic_t some_noted = 0; // for a quick look at the safe points
static volatile sig_atomic_t waiting = 0;

static void note_signal(int sig)
{
	if (waiting) {
		waiting = 0;
		libf2c_handler[sig](sig);
	}
	noted[sig] = 1;
	some_noted = 1;
}

// One that was ignored at start is left so until libf2c's main() has decided:
// it leaves interrupt and quit ignored then, and handles termination.  A
// signal that came in the instant before it was ignored again is dropped.
static bool left_ignored[NSIG];

static int stand_in_for_libf2c_handlers(void)
{
	for (int sig : guarded_signals) {
		libf2c_handler[sig] = __real_signal(sig, note_signal);
		left_ignored[sig] = libf2c_handler[sig] == SIG_IGN;
		if (left_ignored[sig]) {
			__real_signal(sig, SIG_IGN);
			noted[sig] = 0;
		}
	}
	return 0;
}

[[maybe_unused]] static const int standing_in = stand_in_for_libf2c_handlers();

static bool guarded(int sig)
{
	for (int each : guarded_signals)
		if (each == sig)
			return true;
	return false;
}

// libf2c's main() is told what it would have found.
handler_t __wrap_signal(int sig, handler_t handler)
{
	if (!guarded(sig))
		return __real_signal(sig, handler);
	handler_t previous = libf2c_handler[sig];
	libf2c_handler[sig] = handler;
	return previous;
}

static bool any_noted(void)
{
	for (int sig : guarded_signals)
		if (noted[sig])
			return true;
	return false;
}

// A safe point: a noted signal ends the program here, through libf2c's handler.
static void act_on_noted_signal(void)
{
	if (some_noted)
		for (int sig : guarded_signals)
			if (noted[sig])
				libf2c_handler[sig](sig);
}

// The wait for input, once the buffer is found empty: the one place where
// the program blocks, and the read that follows finds input, or its end, at
// once.  A signal noted before it ends the program here; one that comes
// while waiting is set ends it at once.  No wait comes after the end of
// input, nor while ungetc's character, kept apart from the buffer in glibc's
// backup area (_IO_IN_BACKUP, 0x100, in its libio.h), has the rest of the
// buffer behind it.  Out of line, as its frame would cost every character.
[[gnu::noinline]] static void wait_for_input(void)
{
	if (feof_unlocked(f__cf) || (f__cf->_flags & 0x100 && f__cf->_IO_save_base < f__cf->_IO_save_end))
		return;
	pollfd input = {0, POLLIN, 0};
	waiting = 1;
	if (!any_noted())
		poll(&input, 1, -1);
	waiting = 0;
	act_on_noted_signal();
}

// libf2c classes each input character (blank, separator, sign, exponent
// letter) through a table that covers only EOF and the 128 ASCII codes, with
// no bound check: a byte from 128 to 255 (a UTF-8 letter, a no-break space,
// a byte order mark, Latin-1 text) is looked up past its end and gets
// whatever class lies there, which differs between builds and even between
// runs.  Such a byte is not part of any number, so it reaches the library as
// 'x', a letter with no class of its own, and reads exactly as a letter does.
// Where the buffer must be filled, the library's own t_getc reads the byte,
// so buffering, end of input and read errors are unchanged; a byte already
// in the buffer is taken as getc takes it, without the two calls, since
// t_getc's other step, its end-of-input mark, has nothing to do then.
static int getc_within_ascii(void)
{
	int ch;
	if (f__cf->_IO_read_ptr < f__cf->_IO_read_end) {
		ch = getc_unlocked(f__cf);
	} else {
		wait_for_input();
		ch = t_getc();
	}
	return ch > 127 ? 'x' : ch;
}

// e_rsle discards the rest of the line with libf2c's t_getc, past the hook,
// and would wait there, deaf to the signals, for a line that goes on or a
// writer that stops mid-line.  The rest is read here, through the wait, up
// to its line feed, which is left for e_rsle (put back, when it came last).
static void discard_rest_of_line(void)
{
	for (;;) {
		if (f__cf->_IO_read_ptr < f__cf->_IO_read_end && *f__cf->_IO_read_ptr == '\n')
			return;
		int ch = getc_within_ascii();
		if (ch == EOF)
			return;
		if (ch == '\n') {
			ungetc(ch, f__cf);
			return;
		}
	}
}

static void read_integer(integer *value)
{
	s_rsle(&from_stdin);
	l_getc = getc_within_ascii; // after s_rsle, which resets it
	put_integer(value);
	discard_rest_of_line();
	e_rsle();

	// The library stores the value it read, a double, with a plain conversion
	// to the 32-bit integer.  Outside the range that conversion is undefined:
	// x86 gives the lowest integer, but ARM and s390x saturate, so 2147483648
	// would read as 2147483647 there.  Give every platform x86's answer.  A
	// null value stores nothing and clears f__ltype, so the answer is kept.
	if (f__ltype != 0 && !(f__lx > INT32_MIN - 1.0 && f__lx < INT32_MAX + 1.0))
		*value = INT32_MIN;
}

// The library's exit processing does not check standard output, so a full
// disk or a closed descriptor would lose every record and still exit 0.
// Only the normal end is checked: failure reports and signal endings stay the
// library's.  The message names the system's error where it is known, and
// no cause where it is not.
static void flush_stdout_or_fail(void)
{
	if (fflush(stdout) != 0 && write_error == 0)
		write_error = errno;
	if (!ferror(stdout))
		return;
	// A write that fails sets errno, which end_record or the flush above
	// keeps: no run gets the message without a cause, which is only a guard.
	if (write_error != 0) // GCOVR_EXCL_BR_LINE
		fprintf(stderr, "squares: write error on standard output: %s\n", strerror(write_error));
	else
		fputs("squares: write error on standard output\n", stderr); // GCOVR_EXCL_LINE
	exit(1);
}

int MAIN__(void)
{
	for (int sig : guarded_signals)
		if (left_ignored[sig] && libf2c_handler[sig] != SIG_IGN)
			__real_signal(sig, note_signal);
	// One that came during the start-up ends the program before it writes.
	act_on_noted_signal();

	text_record(blank);
	text_record(rule);
	text_record(blank);

	// A null answer (a lone comma, a slash, a bare repeat count) leaves the
	// value as it was, so the first turn needs a defined one.
	integer answer = 0;
	for (int turn = 0; turn < 4; turn++) {
		text_record(prompt);

		read_integer(&answer);

		// The low 32 bits of the product, read as two's complement; unsigned
		// arithmetic makes the wrap-around defined.
		integer square = static_cast<integer>(static_cast<uint32_t>(answer) * static_cast<uint32_t>(answer));

		s_wsle(&to_stdout);
		put_text(number_is);
		put_integer(&answer);
		put_text(square_is);
		put_integer(&square);
		end_record();
	}

	text_record(rule);
	text_record(done_testing);
	text_record(rule);
	text_record(blank);
	text_record(blank);

	// Every record has been written: a noted signal still ends the program
	// here, with its message and status.  One that comes after is left, and
	// the program exits 0, its work done.
	flush_stdout_or_fail();
	act_on_noted_signal();
	s_stop(no_stop_text, 0);
	return 0; // GCOVR_EXCL_LINE: not reached, s_stop exits
}
