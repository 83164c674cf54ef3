// Runs the squares program as a separate process: types its answers, sends
// it signals, and collects what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Where the program's standard output goes.  Each has one name, used in the
// names of the tests.
enum class Output {
	Pipe,      // what a script reading the program sees
	Terminal,  // standard input and output on a pseudo-terminal, as for a person
	File,      // a regular file, opened as "> file" opens it: write-only, emptied
	Append,    // a regular file, opened as ">> file" opens it
	ReadWrite, // a regular file, opened as "1<> file" opens it
	Full,      // /dev/full: every write fails with ENOSPC
	ReadOnly,  // descriptor 1 open for reading only: every write fails with EBADF
	Closed,    // descriptor 1 closed
	Broken,    // a pipe whose reader has gone: every write fails with EPIPE, or raises SIGPIPE
};

const char *name(Output output);
void PrintTo(Output output, std::ostream *os);

// Where the program's standard input comes from, when its output is not the
// terminal; named as the outputs are.
enum class Input {
	Pipe,      // what the test types
	Closed,    // descriptor 0 closed
	Directory, // a directory, which cannot be read: every read fails with EISDIR
};

const char *name(Input input);
void PrintTo(Input input, std::ostream *os);

// A system call at whose entry the program is stopped under ptrace, and the
// signal sent to it there: a moment that a signal at random hits only now and
// then, made to happen every time.
struct Stop {
	std::vector<long> calls; // any of these system calls
	long first_argument;     // with this first argument (a descriptor, a signal), or -1 for any
	int signal;              // sent there, or 0 to go on to the next stop
};

// Why a test with stops is skipped under an emulator.
inline const char *const tracing_needs_a_native_program =
	"qemu-user makes the program's system calls itself: tracing would stop the emulator's";

struct Outcome {
	std::string out; // standard output: what reached the pipe, the file or the screen
	std::string err; // standard error
	int status;      // wait status
};

// "exit N" or "signal NAME", so that a failed expectation reads well.
std::string ending(int status);

struct Options {
	Output output = Output::Pipe;
	Input input = Input::Pipe;        // any but a pipe takes nothing that is typed
	std::vector<std::string> args;
	std::vector<std::string> wrapper; // a command that runs the program, such as {"stdbuf", "-oL"}
	std::vector<int> ignored_signals; // ignored at start, as nohup or a script's "&" leaves them
	std::string earlier;              // what a File, Append or ReadWrite file holds before the run
	size_t size_limit = 0;            // the largest file that the program may write ("ulimit -f"), or 0
	// With stops, the program runs under ptrace from its start, once its
	// input has ended, to each stop in turn; after the last it goes on
	// untraced, as LeakSanitizer, which refuses to run under ptrace, needs.
	std::vector<Stop> stops;
};

// A run of the program.  With SQUARES_RECORD_INPUTS naming a directory,
// all that a run typed is kept there, in a file named by its hash: the
// inputs of the whole suite, as a fuzzer's corpus.
class Squares {
public:
	explicit Squares(const Options &options = {});
	~Squares();
	Squares(const Squares &) = delete;
	Squares &operator=(const Squares &) = delete;

	// Types the text on the program's standard input, waiting while the
	// input is full; stops early if the program ends.
	void type(std::string_view text);
	// True once the program has taken all that was typed and sits blocked,
	// waiting for more: nothing is left in the input pipe and every thread
	// of the process is asleep.  On a terminal, wait for its prompt first.
	bool waits_for_input();
	// True once the output shows `text` past what earlier calls waited for.
	bool shows(const std::string &text);
	// Sends a signal to the program; fails the test if it has ended.
	void send(int signal);
	// Ends the input (a pipe's; a terminal stays open), waits for the
	// program to end and collects its output.
	Outcome finish();

private:
	// The one wait: polls the program's pidfd, its output and, while text
	// is left to type, its input, reading the output as it comes so that the
	// program never blocks on a full pipe, until `ready` holds.  False when
	// the program has ended first; past the time limit the program is killed
	// and the test fails with what it had written.
	bool wait_until(const std::function<bool()> &ready, const char *while_doing);
	void take_output();
	void reap();
	// Runs the traced program to each of stops_ in turn, then lets it go.
	void run_to_stops();
	bool next_stop(int &status, const char *before);
	// The output is read as it comes (a pipe or the terminal), rather than
	// from the file at the end.
	bool streams() const { return output_kind_ == Output::Pipe || output_kind_ == Output::Terminal; }

	pid_t pid_ = -1;
	int pidfd_ = -1;
	bool ended_ = false;
	int status_ = 0;
	Output output_kind_;
	std::vector<Stop> stops_;
	int input_ = -1;   // the program's standard input: a pipe, or the terminal
	int output_ = -1;  // the program's standard output: a pipe, the terminal, a file or -1
	int errors_ = -1;  // the program's standard error, a file
	std::string pending_; // typed, not yet taken by the input
	std::string typed_;   // all that was typed in this run
	std::string seen_;    // read from a pipe or the terminal so far
	size_t waited_ = 0;   // how much of seen_ shows() has waited for
};

// One whole run with the given standard input.
Outcome run(std::string_view input, const Options &options = {});

// True when the program runs under an emulator (SQUARES_EMULATOR).
bool emulated();
