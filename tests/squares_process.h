// Runs the built squares program as a separate process, feeding its standard
// input and collecting what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Where the program's standard output goes.
enum class Output {
	Pipe,   // what a script reading the program sees
	File,   // a regular file, as with "> file"
	Full,   // /dev/full: every write fails with ENOSPC
	Closed, // descriptor 1 closed
	// A regular file that may not grow past file_size_limit bytes, as under
	// "ulimit -f": writing stops partway through the dialogue with EFBIG.
	LimitedFile,
};

// How many bytes a LimitedFile takes: fewer than the 311 of a whole dialogue,
// more than the banner and the first turn.
constexpr long file_size_limit = 200;

void PrintTo(Output output, std::ostream *os);

struct Outcome {
	std::string out; // bytes on standard output (empty unless a pipe or a file)
	std::string err; // text on standard error
	int status;      // wait status
};

// "exit N" or "signal NAME", so that a failed expectation reads well.
std::string ending(int status);

struct Options {
	Output output = Output::Pipe;
	std::vector<std::string> args;
	std::vector<std::string> wrapper; // a command that runs the program, such as {"stdbuf", "-oL"}
	std::vector<int> ignored_signals; // ignored at start, as nohup or a shell's "&" leaves them
};

class Squares {
public:
	explicit Squares(const Options &options = {});
	~Squares();
	Squares(const Squares &) = delete;
	Squares &operator=(const Squares &) = delete;

	// Writes to the program's standard input; stops early if the program
	// ends.  Like every wait here it has a limit: past it the program is
	// killed and the test fails with what it had written.
	void type(std::string_view text);
	void end_input();
	// True once the program has taken all that was typed and sits blocked,
	// waiting for more: nothing is left in the input pipe and every thread
	// of the process is asleep.
	bool waits_for_input(std::chrono::milliseconds timeout = std::chrono::seconds(10));
	void send(int signal);
	// All that has reached the standard output pipe so far, without waiting.
	std::string output_so_far();
	// Ends the input, waits for the program to end and collects its output.
	Outcome finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
	// Reads what the output pipe holds now, so that the program never blocks
	// on a full pipe.
	void drain();
	// Kills the program that has run out of time and fails the test with
	// what it wrote.
	void give_up(const char *while_doing);

	pid_t pid_ = -1;
	int input_ = -1;  // write end of the program's standard input, non-blocking
	int output_ = -1; // read end of a pipe (non-blocking), or the file; -1 when nothing is kept
	bool output_is_pipe_ = false;
	int errors_ = -1; // standard error, a file
	std::string seen_; // read from the output pipe so far
};

// The command line that starts the program: the one that SQUARES_PROGRAM
// names, or else this build's.  When it is built for another architecture
// and runs under an emulator, SQUARES_EMULATOR holds the emulator's command,
// which comes first.
std::vector<std::string> program_command();
// True when the program runs under an emulator.
bool emulated();
// Standard error as the program wrote it: an emulator adds a line of its own
// when a signal ends its guest, and that line is left out.
std::string program_errors(std::string err);

// An argv for execvp: pointers into `words`, ended by a null pointer.
std::vector<char *> exec_args(std::vector<std::string> &words);

// The first line of a text with its line feed; the whole text if it has none.
std::string first_line(const std::string &text);

// For a child between fork and exec: no blocked signals and every action
// the default, whatever the test runner inherited, and no core file: the
// suite aborts the program hundreds of times on purpose.
void prepare_child();

// For a child: makes `fd` the descriptor `target`, open across exec.
void place_descriptor(int fd, int target);

// For a child: executes the command, or says on standard error why it
// could not, and ends with status 127 as a shell does.
[[noreturn]] void exec_or_report(std::vector<char *> &argv);

// Waits for the process to end within the timeout; on time-out kills it.
// Returns false when it had to be killed; `status` is its wait status.
bool wait_or_kill(pid_t pid, int &status, std::chrono::milliseconds timeout);

// All that a descriptor holds: a file from its start, a pipe as it comes.
std::string read_back(int fd);

// One whole run with the given standard input.
Outcome run(std::string_view input, const Options &options = {});

// What the dialogue writes: the opening banner, a prompt, a result line and
// the closing banner.
extern const std::string opening;
extern const std::string prompt;
extern const std::string closing;
std::string result(std::string_view number, std::string_view square);
// Opening, then a prompt and a result for each "number square" pair.
std::string turns(const std::vector<std::string> &pairs);
