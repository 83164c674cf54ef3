// The program as a process among others: signals while it waits for an
// answer, standard output that cannot be written or that is a file, and
// line buffering for a program that drives it through pipes.
#include "expected.h"
#include "squares_process.h"

#include <signal.h>
#include <sys/syscall.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// How the program ends when, at the second prompt, it gets an answer that
// it cannot read or a signal: the library's report or the handler's message
// on standard error, and the records written before, which must still be
// delivered from the block-buffered output of a pipe or a file.  A signal
// without a handler keeps its default action: it ends the program at once,
// with no message, and the buffered records are lost.
struct Ending {
	const char *what;
	const char *answer; // typed at the second prompt, or nullptr
	int signal;         // sent at the second prompt, or 0
	std::string err;
	const char *ending;
	bool output_kept;
	std::vector<int> ignored = {}; // at start
};

void PrintTo(const Ending &e, std::ostream *os) { *os << e.what; }

class Endings : public testing::TestWithParam<std::tuple<Ending, Output>> {};

TEST_P(Endings, AtTheSecondPrompt)
{
	const auto &[e, output] = GetParam();
	Options options;
	options.output = output;
	options.ignored_signals = e.ignored;
	Squares squares(options);
	squares.type("1\n");
	ASSERT_TRUE(squares.waits_for_input());
	if (e.answer)
		squares.type(e.answer);
	else
		squares.send(e.signal);
	Outcome r = squares.finish();
	EXPECT_EQ(r.out, e.output_kept ? turns({"1 1"}) + prompt : "");
	EXPECT_EQ(r.err, e.err);
	EXPECT_EQ(ending(r.status), e.ending);
}

INSTANTIATE_TEST_SUITE_P(Process, Endings,
	testing::Combine(testing::Values(
		Ending{"bad_answer", "x\n", 0, report("invalid number: incomprehensible list input"), "signal ABRT", true},
		Ending{"INT", nullptr, SIGINT, "Interrupt\n", "exit 1", true},
		Ending{"TERM", nullptr, SIGTERM, "Killed\n", "exit 1", true},
		// Termination is handled whatever its action at start.
		Ending{"TERM_ignored", nullptr, SIGTERM, "Killed\n", "exit 1", true, {SIGTERM}},
		Ending{"QUIT", nullptr, SIGQUIT, "Quit signal\n", "signal ABRT", true},
		Ending{"FPE", nullptr, SIGFPE, "Floating Exception\n", "signal ABRT", true},
		Ending{"ABRT", nullptr, SIGABRT, "IOT Trap\n", "signal ABRT", true},
		Ending{"TRAP", nullptr, SIGTRAP, "Trace trap\n", "signal ABRT", true},
		Ending{"HUP", nullptr, SIGHUP, "", "signal HUP", false},
		Ending{"PIPE", nullptr, SIGPIPE, "", "signal PIPE", false},
		Ending{"ALRM", nullptr, SIGALRM, "", "signal ALRM", false},
		Ending{"USR1", nullptr, SIGUSR1, "", "signal USR1", false},
		Ending{"USR2", nullptr, SIGUSR2, "", "signal USR2", false},
		Ending{"VTALRM", nullptr, SIGVTALRM, "", "signal VTALRM", false},
		Ending{"PROF", nullptr, SIGPROF, "", "signal PROF", false},
		Ending{"XCPU", nullptr, SIGXCPU, "", "signal XCPU", false},
		// These dump core by default; the harness allows no core file.
		Ending{"SEGV", nullptr, SIGSEGV, "", "signal SEGV", false},
		Ending{"BUS", nullptr, SIGBUS, "", "signal BUS", false},
		Ending{"ILL", nullptr, SIGILL, "", "signal ILL", false},
		Ending{"SYS", nullptr, SIGSYS, "", "signal SYS", false}),
	testing::Values(Output::Pipe, Output::File)),
	[](const testing::TestParamInfo<std::tuple<Ending, Output>> &info) {
		return std::string(std::get<0>(info.param).what) + "_" + name(std::get<1>(info.param));
	});

// The system calls that the stops below name, by their names on every
// architecture: a call that one lacks is left out of its list.
const std::vector<long> allocates_memory = { // glibc's heap grows by brk, AddressSanitizer's by mmap
	SYS_brk,
#ifdef SYS_mmap
	SYS_mmap,
#endif
#ifdef SYS_mmap2
	SYS_mmap2,
#endif
};
const std::vector<long> polls = {
#ifdef SYS_poll
	SYS_poll,
#endif
	SYS_ppoll,
};
const std::vector<long> seeks = {
#ifdef SYS_lseek
	SYS_lseek,
#endif
#ifdef SYS__llseek
	SYS__llseek,
#endif
};

// A signal that lands where ending the program is not safe waits for a place
// where it is, and then ends the program as at a prompt: its message, its
// status, and every record written before it, whole and once.  Each moment is
// one that a signal sent at random hits now and then, where libf2c's handler,
// run at once, would hang, crash or write the dialogue twice; here the
// program is stopped there under ptrace and signalled, every time.
struct Moment {
	const char *what;
	std::vector<Stop> stops;
	std::string out;
	std::string err;
	const char *ending;
	std::vector<int> ignored = {}; // at start
};

void PrintTo(const Moment &m, std::ostream *os) { *os << m.what; }

class SignalAt : public testing::TestWithParam<Moment> {};

TEST_P(SignalAt, EndsSafely)
{
	if (emulated())
		GTEST_SKIP() << tracing_needs_a_native_program;
	const Moment &m = GetParam();
	Options options;
	options.stops = m.stops;
	options.ignored_signals = m.ignored;
	Outcome r = run("1\n2\n3\n4\n", options);
	EXPECT_EQ(r.out, m.out);
	EXPECT_EQ(r.err, m.err);
	EXPECT_EQ(ending(r.status), m.ending);
}

INSTANTIATE_TEST_SUITE_P(Process, SignalAt, testing::Values(
	// During the start-up, as the action of quit is set: acted on once the
	// dialogue starts, before anything is written.
	Moment{"during_start_up", {{{SYS_rt_sigaction}, SIGQUIT, SIGINT}}, "", "Interrupt\n", "exit 1"},
	// Ignored at start, interrupt stays ignored: one that comes as the
	// start-up first sets its action does nothing.
	Moment{"as_it_is_found_ignored", {{{SYS_rt_sigaction}, SIGINT, SIGINT}}, whole(), "", "exit 0", {SIGINT}},
	// Standard output's buffer is allocated for the first record, after
	// libf2c's start-up has last asked whether it is a terminal.
	Moment{"in_the_first_allocation", {{{SYS_ioctl}, 1, 0}, {allocates_memory, -1, SIGINT}},
		opening + prompt, "Interrupt\n", "exit 1"},
	// The final flush has written the dialogue and not yet marked its buffer
	// empty: the handler's exit would write it again.
	Moment{"in_the_final_flush", {{{SYS_write}, 1, SIGINT}}, whole(), "Interrupt\n", "exit 1"},
	// libf2c's exit processing, after the last record: too late to end the
	// program otherwise than it ends.
	Moment{"in_the_exit_processing", {{{SYS_write}, 1, 0}, {seeks, -1, SIGINT}}, whole(), "", "exit 0"},
	// The interrupt handler writes its message: the termination waits, and
	// the handler ends the program alone; so too where the interrupt came as
	// the program waited for input.
	Moment{"in_another_handler", {{{SYS_write}, 1, SIGINT}, {{SYS_write}, 2, SIGTERM}}, whole(), "Interrupt\n", "exit 1"},
	Moment{"in_a_handler_of_the_wait", {{polls, -1, SIGINT}, {{SYS_write}, 2, SIGTERM}}, opening + prompt, "Interrupt\n",
		"exit 1"}),
	[](const testing::TestParamInfo<Moment> &info) { return std::string(info.param.what); });

// The rest of an answer's line is discarded as it comes: while the program
// waits for the line's end, a signal ends it as at a prompt.
TEST(Process, SignalWhileTheRestOfALineIsAwaited)
{
	Squares squares;
	squares.type("7 and the rest");
	ASSERT_TRUE(squares.waits_for_input());
	squares.send(SIGINT);
	Outcome r = squares.finish();
	EXPECT_EQ(r.out, opening + prompt);
	EXPECT_EQ(r.err, "Interrupt\n");
	EXPECT_EQ(ending(r.status), "exit 1");
}

// Started with SIGINT or SIGQUIT ignored, as a script's "&" starts a
// command, the program leaves it ignored and the dialogue goes on.
TEST(Process, SignalsIgnoredAtStartStayIgnored)
{
	for (int sig : {SIGINT, SIGQUIT}) {
		SCOPED_TRACE(sigabbrev_np(sig));
		Options options;
		options.ignored_signals = {sig};
		Squares squares(options);
		ASSERT_TRUE(squares.waits_for_input());
		squares.send(sig);
		squares.type("1\n2\n3\n4\n");
		Outcome r = squares.finish();
		EXPECT_EQ(r.out, whole());
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(ending(r.status), "exit 0");
	}
}

// nohup ignores SIGHUP alone: it stays ignored, and SIGINT still interrupts.
TEST(Process, UnderNohup)
{
	if (emulated())
		GTEST_SKIP() << "qemu-user's own SIGHUP handler makes the program's read fail";
	Options options;
	options.ignored_signals = {SIGHUP};
	Squares squares(options);
	ASSERT_TRUE(squares.waits_for_input());
	squares.send(SIGHUP);
	squares.type("1\n");
	ASSERT_TRUE(squares.waits_for_input());
	squares.send(SIGINT);
	Outcome r = squares.finish();
	EXPECT_EQ(r.out, turns({"1 1"}) + prompt);
	EXPECT_EQ(r.err, "Interrupt\n");
	EXPECT_EQ(ending(r.status), "exit 1");
}

// stdbuf changes the buffering of the process that it starts, through a
// library that it preloads: under an emulator that is the emulator.
const char *const stdbuf_needs_a_native_program =
	"stdbuf would preload its library into the emulator, not the program";

// Standard output buffered as the program leaves it, line by line, in blocks
// of 64 bytes or not at all, into a pipe or a file, or where writing fails:
// from the first write, partway through the dialogue, or in its last record
// only.  In 64-byte blocks a record's write fails first, and then the flush
// at the end fails again.  Whatever becomes of its output, the dialogue asks
// for all four answers.
struct Buffering {
	const char *what;
	std::vector<std::string> stdbuf; // empty: as the program leaves it
};

void PrintTo(const Buffering &b, std::ostream *os) { *os << b.what; }

const Buffering bufferings[] = {
	{"as_left", {}},
	{"lines", {"stdbuf", "-oL"}},
	{"blocks64", {"stdbuf", "-o64"}},
	{"unbuffered", {"stdbuf", "-o0"}},
};

struct Destination {
	const char *what;
	Output output;
	std::string earlier; // what the file holds before the run
	size_t size_limit;   // "ulimit -f", in bytes; SIGXFSZ and SIGPIPE are ignored
	std::string out;     // what it holds at the end, if it can be read
	const char *reason;  // the system's error for the failed write (where writing fails)
};

void PrintTo(const Destination &d, std::ostream *os) { *os << d.what; }

// One run with the answers 1 to 4, each typed once the program waits for it.
Outcome answer_all(const Buffering &buffering, const Destination &destination)
{
	Options options;
	options.output = destination.output;
	options.wrapper = buffering.stdbuf;
	options.earlier = destination.earlier;
	options.size_limit = destination.size_limit;
	options.ignored_signals = {SIGXFSZ, SIGPIPE};
	Squares squares(options);
	for (const char *answer : {"1\n", "2\n", "3\n", "4\n"}) {
		EXPECT_TRUE(squares.waits_for_input()) << "before answer " << answer;
		squares.type(answer);
	}
	return squares.finish();
}

std::string name_of(const testing::TestParamInfo<std::tuple<Buffering, Destination>> &info)
{
	return std::string(std::get<0>(info.param).what) + "_" + std::get<1>(info.param).what;
}

// The two tables of destinations: a row with stdbuf is skipped under an
// emulator, and a row with a file-size limit in a coverage build.
class Destinations : public testing::TestWithParam<std::tuple<Buffering, Destination>> {
protected:
	void SetUp() override
	{
		if (!std::get<0>(GetParam()).stdbuf.empty() && emulated())
			GTEST_SKIP() << stdbuf_needs_a_native_program;
#ifdef SQUARES_COVERAGE
		if (std::get<1>(GetParam()).size_limit > 0)
			GTEST_SKIP() << "the program's coverage counters cannot be written past the file-size limit either";
#endif
	}
};

// Where the output can be written, it holds the whole dialogue, and the
// program exits 0.
class Writable : public Destinations {};

TEST_P(Writable, WholeDialogue)
{
	const auto &[buffering, destination] = GetParam();
	Outcome r = answer_all(buffering, destination);
	EXPECT_EQ(r.out, destination.out);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Output, Writable,
	testing::Combine(testing::ValuesIn(bufferings), testing::Values(
		Destination{"pipe", Output::Pipe, "", 0, whole(), nullptr},
		Destination{"file", Output::File, "", 0, whole(), nullptr},
		// Appended after what the file held, which stays.
		Destination{"append", Output::Append, "an earlier line\n", 0, "an earlier line\n" + whole(), nullptr},
		// libf2c ends a file opened for reading and writing after the
		// dialogue's last record when the program exits, as Fortran ends a
		// sequential file after its last record: the rest of it is gone.
		Destination{"readwrite", Output::ReadWrite, std::string(400, '#'), 0, whole(), nullptr})),
	name_of);

// Where writing fails, the run still asks for every answer and only then
// fails: status 1 and the system's own reason, never another, and what
// could be written is there, in order.
class Failing : public Destinations {};

TEST_P(Failing, FailsOnlyAtTheEnd)
{
	const auto &[buffering, destination] = GetParam();
	Outcome r = answer_all(buffering, destination);
	EXPECT_EQ(r.out, destination.out);
	EXPECT_EQ(r.err, std::string("squares: write error on standard output: ") + destination.reason + "\n");
	EXPECT_EQ(ending(r.status), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Output, Failing,
	testing::Combine(testing::ValuesIn(bufferings), testing::Values(
		Destination{"full", Output::Full, "", 0, "", "No space left on device"},
		Destination{"readonly", Output::ReadOnly, "", 0, "", "Bad file descriptor"},
		// Nothing that the program opens may take the place of a closed
		// descriptor 1.
		Destination{"closed", Output::Closed, "", 0, "", "Bad file descriptor"},
		Destination{"broken_pipe", Output::Broken, "", 0, "", "Broken pipe"},
		// Writing reaches the limit in the second turn, or only in the last record.
		Destination{"limit200", Output::File, "", 200, whole().substr(0, 200), "File too large"},
		Destination{"limit295", Output::File, "", 295, whole().substr(0, 295), "File too large"})),
	name_of);

// In a shell, "ulimit -f" leaves SIGXFSZ at its default action: the write
// that would pass the limit ends the program by that signal, with no
// message, and what was written up to the limit stays.
TEST(Output, SizeLimitWithSigxfszAtItsDefault)
{
	Options options;
	options.output = Output::File;
	options.size_limit = 200;
	Outcome r = run("1\n2\n3\n4\n", options);
	EXPECT_EQ(r.out, whole().substr(0, 200));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "signal XFSZ");
}

// With SIGPIPE at its default, the first write into a pipe whose reader has
// gone ends the program by that signal, with no message.
TEST(Output, BrokenPipeWithSigpipeAtItsDefault)
{
	Options options;
	options.output = Output::Broken;
	Outcome r = run("1\n2\n3\n4\n", options);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "signal PIPE");
}

// A failed read stays the library's report and abort, with nothing added.
TEST(Output, UnwritableOutputAddsNothingToAFailureReport)
{
	Options options;
	options.output = Output::Full;
	Outcome r = run("1\nabc\n", options);
	EXPECT_EQ(r.err, report("invalid number: incomprehensible list input"));
	EXPECT_EQ(ending(r.status), "signal ABRT");
}

// Through a pipe the output is block-buffered; stdbuf -oL makes each prompt
// visible before the program waits for its answer, which a driving program
// needs.  This works because the C library is linked dynamically.
TEST(Process, StdbufShowsEachPromptThroughAPipe)
{
	if (emulated())
		GTEST_SKIP() << stdbuf_needs_a_native_program;
	Options options;
	options.wrapper = {"stdbuf", "-oL"};
	Squares squares(options);
	EXPECT_TRUE(squares.shows(opening + prompt));
	squares.type("5\n");
	EXPECT_TRUE(squares.shows(result("5", "25") + prompt));
	squares.type("1\n2\n3\n");
	Outcome r = squares.finish();
	EXPECT_EQ(r.out, turns({"5 25", "1 1", "2 4", "3 9"}) + closing);
	EXPECT_EQ(ending(r.status), "exit 0");
}

// The harness itself: a test runner started with SIGCHLD ignored, as some
// service managers and script runtimes start their children, still sees how
// each program ended; and a signal never goes anywhere once the program has
// ended.
TEST(Harness, SeesEachEndingWithSigchldIgnored)
{
	struct sigaction ignore = {}, before = {};
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGCHLD, &ignore, &before);
	Outcome aborted = run("x\n");
	sigaction(SIGCHLD, &ignore, nullptr);
	Outcome completed = run("1\n2\n3\n4\n");
	sigaction(SIGCHLD, &before, nullptr);
	EXPECT_EQ(ending(aborted.status), "signal ABRT");
	EXPECT_EQ(ending(completed.status), "exit 0");
	EXPECT_EQ(completed.out, whole());
}

TEST(Harness, SendsNoSignalOnceTheProgramHasEnded)
{
	Squares squares;
	squares.type("1\n2\n3\n4\n");
	Outcome r = squares.finish();
	ASSERT_EQ(ending(r.status), "exit 0");
	EXPECT_NONFATAL_FAILURE(squares.send(SIGTERM), "the program has ended");
}

} // namespace
