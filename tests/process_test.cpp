// The program as a process among others: signals while it waits for an
// answer, standard output that cannot be written or that is a file, and
// line buffering for a program that drives it through pipes.
#include "squares_process.h"

#include <signal.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// The whole dialogue for the answers 1, 2, 3 and 4.
std::string whole() { return turns({"1 1", "2 4", "3 9", "4 16"}) + closing; }

struct SignalCase {
	int signal;
	const char *message;
	const char *ending;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << sigabbrev_np(c.signal); }

class FatalSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(FatalSignals, WriteTheirMessage)
{
	const SignalCase &c = GetParam();
	Squares squares;
	ASSERT_TRUE(squares.waits_for_input());
	squares.send(c.signal);
	Outcome r = squares.finish();
	EXPECT_EQ(r.err, std::string(c.message) + "\n");
	EXPECT_EQ(ending(r.status), c.ending);
	EXPECT_EQ(r.out, opening + prompt);
}

INSTANTIATE_TEST_SUITE_P(Process, FatalSignals, testing::Values(
	SignalCase{SIGINT, "Interrupt", "exit 1"},
	SignalCase{SIGTERM, "Killed", "exit 1"},
	SignalCase{SIGQUIT, "Quit signal", "signal ABRT"},
	SignalCase{SIGFPE, "Floating Exception", "signal ABRT"},
	SignalCase{SIGABRT, "IOT Trap", "signal ABRT"},
	SignalCase{SIGTRAP, "Trace trap", "signal ABRT"}),
	[](const testing::TestParamInfo<SignalCase> &info) { return std::string(sigabbrev_np(info.param.signal)); });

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

TEST(Process, OtherSignalsKeepTheirDefaultAction)
{
	Squares squares;
	ASSERT_TRUE(squares.waits_for_input());
	squares.send(SIGHUP);
	Outcome r = squares.finish();
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "signal HUP");
}

// stdbuf changes the buffering of the process that it starts, through a
// library that it preloads: under an emulator that is the emulator.
const char *const stdbuf_needs_a_native_program =
	"stdbuf would preload its library into the emulator, not the program";

// Standard output buffered as the program leaves it, line by line, or not at
// all, into a pipe or a file, or where writing fails: from the first write,
// partway through the dialogue, or in its last record only.  Whatever becomes
// of its output, the dialogue asks for all four answers; a run whose records
// were lost ends with status 1 and the system's own reason, never another,
// and what could be written is there, in order.
struct Buffering {
	const char *what;
	std::vector<std::string> stdbuf; // empty: as the program leaves it
};

void PrintTo(const Buffering &b, std::ostream *os) { *os << b.what; }

struct Destination {
	Output output;
	std::string out;    // what it holds at the end, if it can be read
	const char *reason; // the system's error for the failed write, or nullptr
};

void PrintTo(const Destination &d, std::ostream *os) { *os << name(d.output); }

class WritingOutput : public testing::TestWithParam<std::tuple<Buffering, Destination>> {};

TEST_P(WritingOutput, FailsOnlyAtTheEnd)
{
	const auto &[buffering, destination] = GetParam();
	if (!buffering.stdbuf.empty() && emulated())
		GTEST_SKIP() << stdbuf_needs_a_native_program;
	Options options;
	options.output = destination.output;
	options.wrapper = buffering.stdbuf;
	Squares squares(options);
	for (const char *answer : {"1\n", "2\n", "3\n", "4\n"}) {
		ASSERT_TRUE(squares.waits_for_input()) << "before answer " << answer;
		squares.type(answer);
	}
	Outcome r = squares.finish();
	ASSERT_EQ(whole().size(), 296u) << "Limit295 must cut the last record";
	EXPECT_EQ(r.out, destination.out);
	if (destination.reason) {
		EXPECT_EQ(r.err, std::string("squares: write error on standard output: ") + destination.reason + "\n");
		EXPECT_EQ(ending(r.status), "exit 1");
	} else {
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(ending(r.status), "exit 0");
	}
}

INSTANTIATE_TEST_SUITE_P(Output, WritingOutput,
	testing::Combine(testing::Values(
		Buffering{"as_left", {}},
		Buffering{"lines", {"stdbuf", "-oL"}},
		Buffering{"unbuffered", {"stdbuf", "-o0"}}),
	testing::Values(
		Destination{Output::Pipe, whole(), nullptr},
		Destination{Output::File, whole(), nullptr},
		// Appended after what the file held, which stays.
		Destination{Output::Append, earlier_line + whole(), nullptr},
		Destination{Output::Full, "", "No space left on device"},
		Destination{Output::ReadOnly, "", "Bad file descriptor"},
		Destination{Output::Limit200, whole().substr(0, 200), "File too large"},
		Destination{Output::Limit295, whole().substr(0, 295), "File too large"})),
	[](const testing::TestParamInfo<std::tuple<Buffering, Destination>> &info) {
		return std::string(std::get<0>(info.param).what) + "_" + name(std::get<1>(info.param).output);
	});

// Descriptor 1 closed, rather than open for reading only: nothing that the
// program opens may take its place.
TEST(Output, ClosedDescriptorFailsAtTheEnd)
{
	Options options;
	options.output = Output::Closed;
	Outcome r = run("1\n2\n3\n4\n", options);
	EXPECT_EQ(r.err, "squares: write error on standard output: Bad file descriptor\n");
	EXPECT_EQ(ending(r.status), "exit 1");
}

// Into a file opened for reading and writing, libf2c ends the file after the
// dialogue's last record when the program exits, as Fortran ends a
// sequential file after its last record: the rest of a longer file is gone.
TEST(Output, ReadWriteFileEndsAfterTheDialogue)
{
	Options options;
	options.output = Output::ReadWrite;
	ASSERT_GT(read_write_file_size, whole().size());
	Outcome r = run("1\n2\n3\n4\n", options);
	EXPECT_EQ(r.out, whole());
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "exit 0");
}

// A failed read stays the library's report and abort, with nothing added.
TEST(Output, UnwritableOutputAddsNothingToAFailureReport)
{
	Options options;
	options.output = Output::Full;
	Outcome r = run("1\nabc\n", options);
	EXPECT_EQ(first_line(r.err), "invalid number: incomprehensible list input\n");
	EXPECT_EQ(r.err.find("squares:"), std::string::npos) << r.err;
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
