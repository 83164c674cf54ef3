// The program as a process among others: signals while it waits for an
// answer, standard output that cannot be written, and line buffering for a
// program that drives it through pipes.
#include "squares_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct SignalCase {
	int signal;
	const char *message;
	const char *ending;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << sigabbrev_np(c.signal); }

class FatalSignals : public testing::TestWithParam<std::tuple<SignalCase, Output>> {};

TEST_P(FatalSignals, WriteTheirMessageAndEndTheRun)
{
	const auto &[c, output] = GetParam();
	Options options;
	options.output = output;
	Squares squares(options);
	ASSERT_TRUE(squares.waits_for_input());
	squares.send(c.signal);
	Outcome r = squares.finish();
	EXPECT_EQ(r.err, std::string(c.message) + "\n");
	EXPECT_EQ(ending(r.status), c.ending);
	// What was written before the signal is not lost in the buffer.
	EXPECT_EQ(r.out, opening + prompt);
}

INSTANTIATE_TEST_SUITE_P(Process, FatalSignals,
	testing::Combine(testing::Values(
		SignalCase{SIGINT, "Interrupt", "exit 1"},
		SignalCase{SIGTERM, "Killed", "exit 1"},
		SignalCase{SIGQUIT, "Quit signal", "signal ABRT"},
		SignalCase{SIGFPE, "Floating Exception", "signal ABRT"},
		SignalCase{SIGABRT, "IOT Trap", "signal ABRT"},
		SignalCase{SIGTRAP, "Trace trap", "signal ABRT"}),
	testing::Values(Output::Pipe, Output::File)),
	[](const testing::TestParamInfo<std::tuple<SignalCase, Output>> &info) {
		return std::string(sigabbrev_np(std::get<0>(info.param).signal)) +
		       (std::get<1>(info.param) == Output::Pipe ? "_to_pipe" : "_to_file");
	});

// Started with the signal ignored (nohup, or "&" in a script), the program
// leaves it ignored and the dialogue goes on.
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
		EXPECT_EQ(r.out, turns({"1 1", "2 4", "3 9", "4 16"}) + closing);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(ending(r.status), "exit 0");
	}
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
	"stdbuf preloads its library into the process that it starts, which is the emulator here, not the program";

// Standard output buffered as the program leaves it, line by line, or not at
// all, and sent where writing fails: from the first write, or partway through
// the dialogue once a file reaches its size limit.  Whatever becomes of its
// output, the dialogue asks for all four answers; then a run whose records
// were lost ends with status 1 and the system's own reason, never another.
struct Buffering {
	const char *what;
	std::vector<std::string> stdbuf; // empty: as the program leaves it
};

void PrintTo(const Buffering &b, std::ostream *os) { *os << b.what; }

class WritingOutput : public testing::TestWithParam<std::tuple<Buffering, Output>> {};

TEST_P(WritingOutput, FailsOnlyAtTheEndWithTheSystemsReason)
{
	const auto &[buffering, output] = GetParam();
	if (!buffering.stdbuf.empty() && emulated())
		GTEST_SKIP() << stdbuf_needs_a_native_program;
	Options options;
	options.output = output;
	options.wrapper = buffering.stdbuf;
	Squares squares(options);
	for (const char *answer : {"1\n", "2\n", "3\n", "4\n"}) {
		ASSERT_TRUE(squares.waits_for_input()) << "before answer " << answer;
		squares.type(answer);
	}
	Outcome r = squares.finish();

	const std::string whole = turns({"1 1", "2 4", "3 9", "4 16"}) + closing;
	if (output == Output::Pipe) {
		EXPECT_EQ(r.out, whole);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(ending(r.status), "exit 0");
		return;
	}
	std::string reason = output == Output::Full        ? "No space left on device"
			     : output == Output::LimitedFile ? "File too large"
							     : "Bad file descriptor";
	EXPECT_EQ(r.err, "squares: write error on standard output: " + reason + "\n");
	EXPECT_EQ(ending(r.status), "exit 1");
	// What fitted is there, in order: nothing written before the failure is lost.
	if (output == Output::LimitedFile) {
		EXPECT_EQ(r.out, whole.substr(0, file_size_limit));
	}
}

std::string buffering_and_output(const testing::TestParamInfo<std::tuple<Buffering, Output>> &info)
{
	const char *to[] = {"_to_pipe", "_to_file", "_to_full_device", "_to_closed_descriptor", "_to_file_over_its_size_limit"};
	return std::string(std::get<0>(info.param).what) + to[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Process, WritingOutput,
	testing::Combine(testing::Values(
		Buffering{"as_left", {}},
		Buffering{"line_buffered", {"stdbuf", "-oL"}},
		Buffering{"unbuffered", {"stdbuf", "-o0"}}),
	testing::Values(Output::Pipe, Output::Full, Output::Closed, Output::LimitedFile)),
	buffering_and_output);

// A failed read stays the library's report and abort, with nothing added.
TEST(Process, UnwritableOutputAddsNothingToAFailureReport)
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
TEST(Process, StdbufMakesEachPromptVisibleThroughAPipe)
{
	if (emulated())
		GTEST_SKIP() << stdbuf_needs_a_native_program;
	Options options;
	options.wrapper = {"stdbuf", "-oL"};
	Squares squares(options);
	// Each prompt must show up while the program waits, before any answer.
	auto shows = [&squares](const std::string &expected) {
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (squares.output_so_far() != expected && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		return squares.output_so_far();
	};
	EXPECT_EQ(shows(opening + prompt), opening + prompt);
	squares.type("5\n");
	EXPECT_EQ(shows(turns({"5 25"}) + prompt), turns({"5 25"}) + prompt);
	squares.type("1\n2\n3\n");
	Outcome r = squares.finish();
	EXPECT_EQ(r.out, turns({"5 25", "1 1", "2 4", "3 9"}) + closing);
	EXPECT_EQ(ending(r.status), "exit 0");
}

} // namespace
