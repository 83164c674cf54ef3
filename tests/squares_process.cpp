#include "squares_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
// glibc 2.36's header declares its functions without C linkage (fixed in 2.37).
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

// Every wait has this limit: a program that hangs is killed.
constexpr std::chrono::seconds time_limit(30);

const char *name(Output output)
{
	switch (output) {
	case Output::Pipe: return "pipe";
	case Output::Terminal: return "terminal";
	case Output::File: return "file";
	case Output::Append: return "append";
	case Output::ReadWrite: return "readwrite";
	case Output::Full: return "full";
	case Output::ReadOnly: return "readonly";
	case Output::Closed: return "closed";
	case Output::Broken: return "broken_pipe";
	}
	return "?";
}

void PrintTo(Output output, std::ostream *os) { *os << name(output); }

const char *name(Input input)
{
	switch (input) {
	case Input::Pipe: return "pipe";
	case Input::Closed: return "closed";
	case Input::Directory: return "directory";
	}
	return "?";
}

void PrintTo(Input input, std::ostream *os) { *os << name(input); }

std::string ending(int status)
{
	if (WIFEXITED(status))
		return "exit " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status)) {
		const char *abbrev = sigabbrev_np(WTERMSIG(status));
		return std::string("signal ") + (abbrev ? abbrev : std::to_string(WTERMSIG(status)));
	}
	return "status " + std::to_string(status);
}

bool emulated()
{
	const char *emulator = getenv("SQUARES_EMULATOR");
	return emulator && *emulator;
}

// The command line that starts the program: the wrapper, then the emulator
// (SQUARES_EMULATOR, when the program is built for another architecture),
// then the program that SQUARES_PROGRAM names or this build's.
static std::vector<std::string> command(const Options &options)
{
	std::vector<std::string> words = options.wrapper;
	std::string_view rest = emulated() ? getenv("SQUARES_EMULATOR") : "";
	while (!rest.empty()) {
		size_t blank = rest.find(' ');
		if (blank != 0)
			words.emplace_back(rest.substr(0, blank));
		rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
	}
	const char *program = getenv("SQUARES_PROGRAM");
	words.push_back(program && *program ? program : SQUARES_DEFAULT_PROGRAM);
	words.insert(words.end(), options.args.begin(), options.args.end());
	return words;
}

// Standard error as the program wrote it: qemu-user adds a line of its own,
// "qemu: uncaught target signal 6 (Aborted) - core dumped", when a signal
// ends its guest, and that line is left out.
static std::string program_errors(std::string err)
{
	const std::string report = "qemu: uncaught target signal ";
	size_t at = err.find(report);
	if (emulated() && at != std::string::npos && (at == 0 || err[at - 1] == '\n')) {
		size_t end = err.find('\n', at);
		err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
	}
	return err;
}

[[noreturn]] static void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + strerror(errno));
}

static int check(int result, const char *what)
{
	if (result < 0)
		fail(what);
	return result;
}

// A descriptor above standard input, output and error, closed on exec: the
// test runner may have started without them, and the child's dup2 onto 0, 1
// and 2 must not overwrite one of its own sources.
static int above_stdio(int fd)
{
	int moved = check(fcntl(fd, F_DUPFD_CLOEXEC, 3), "fcntl");
	close(fd);
	return moved;
}

// A pipe, both ends above standard input, output and error.
static void make_pipe(int &reader, int &writer)
{
	int ends[2];
	check(pipe2(ends, 0), "pipe");
	reader = above_stdio(ends[0]);
	writer = above_stdio(ends[1]);
}

// Appends what a non-blocking descriptor holds now.  False at its end: end
// of file, or EIO from a terminal whose program has closed it.
static bool read_available(int fd, std::string &text)
{
	char buffer[4096];
	for (;;) {
		ssize_t n = read(fd, buffer, sizeof buffer);
		if (n > 0) {
			text.append(buffer, static_cast<size_t>(n));
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN)
			return true;
		if (n == 0 || errno == EIO)
			return false;
		fail("read");
	}
}

// All that a file holds, from its start.
static std::string file_content(int fd)
{
	std::string text;
	char buffer[4096];
	ssize_t n;
	for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) != 0; at += n) {
		if (n < 0)
			fail("pread");
		text.append(buffer, static_cast<size_t>(n));
	}
	return text;
}

// A regular file in the temporary directory, holding `earlier`, already
// unlinked: `writer` as the program gets it, `reader` to read it back.
static void make_file(Output output, const std::string &earlier, int &writer, int &reader)
{
	std::string path = (std::filesystem::temp_directory_path() / "squares-output-XXXXXX").string();
	int made = check(mkstemp(path.data()), "mkstemp");
	if (check(static_cast<int>(write(made, earlier.data(), earlier.size())), "write") != static_cast<int>(earlier.size()))
		throw std::runtime_error("short write of the file's earlier content");
	close(made);
	int flags = output == Output::Append      ? O_WRONLY | O_APPEND
		    : output == Output::ReadWrite ? O_RDWR
						  : O_WRONLY | O_TRUNC;
	writer = above_stdio(check(open(path.c_str(), flags), "open"));
	reader = above_stdio(check(open(path.c_str(), O_RDONLY), "open"));
	unlink(path.c_str());
}

// For the child, between fork and exec: no blocked signals and every action
// the default, whatever the test runner inherited, but those that the test
// asks to be ignored; no core file, since the suite aborts the program
// hundreds of times on purpose (a core limit of 0 also tells a crash handler
// such as systemd-coredump to keep nothing); the descriptors in place.
[[noreturn]] static void start_child(const Options &options, std::vector<std::string> &words, int in, int out, int err)
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	for (int sig : options.ignored_signals)
		signal(sig, SIG_IGN);
	rlimit no_core = {0, 0};
	setrlimit(RLIMIT_CORE, &no_core);
	if (options.size_limit > 0) {
		// SIGXFSZ keeps the action that the test gives it: at its default, as
		// in a shell, it ends the program; ignored, the write fails with EFBIG.
		rlimit limit = {options.size_limit, options.size_limit};
		setrlimit(RLIMIT_FSIZE, &limit);
	}
	if (options.output == Output::Terminal) {
		setsid();
		ioctl(in, TIOCSCTTY, 0);
	}
	if (in >= 0)
		dup2(in, 0);
	else
		close(0);
	if (out >= 0)
		dup2(out, 1);
	else
		close(1);
	dup2(err, 2);
	if (options.output == Output::Closed || options.input == Input::Closed || !options.stops.empty()) {
		// A library preloaded into every process (libfaketime, as
		// reprotest's time variation does) may open a file at start, which
		// then takes the free descriptor 0 or 1: the program must meet it
		// closed.  And its own allocations at start would move the calls
		// that stops name, such as the first record's growth of the heap.
		unsetenv("LD_PRELOAD");
	}
	if (!options.stops.empty() && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
		dprintf(2, "cannot be traced: %s\n", strerror(errno));
		_exit(127);
	}
	std::vector<char *> argv;
	for (std::string &word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
	dprintf(2, "cannot start %s: %s\n", argv[0], strerror(errno));
	_exit(127);
}

Squares::Squares(const Options &options) : output_kind_(options.output), stops_(options.stops)
{
	// A program that dies before reading all its input must not take the
	// test with it.  And a test runner started with SIGCHLD ignored (as
	// some service managers and script runtimes start their children) would
	// have its children reaped by the kernel, with their status lost.
	signal(SIGPIPE, SIG_IGN);
	signal(SIGCHLD, SIG_DFL);

	int in = -1, out = -1;
	errors_ = above_stdio(check(memfd_create("stderr", 0), "memfd_create"));
	switch (options.output) {
	case Output::Pipe:
		make_pipe(output_, out);
		break;
	case Output::Terminal: {
		int master, slave;
		check(openpty(&master, &slave, nullptr, nullptr, nullptr), "openpty");
		input_ = above_stdio(master);
		output_ = check(fcntl(input_, F_DUPFD_CLOEXEC, 3), "fcntl");
		in = out = above_stdio(slave);
		break;
	}
	case Output::File:
	case Output::Append:
	case Output::ReadWrite:
		make_file(options.output, options.earlier, out, output_);
		break;
	case Output::Full:
		out = above_stdio(check(open("/dev/full", O_WRONLY), "open /dev/full"));
		break;
	case Output::ReadOnly:
		out = above_stdio(check(open("/dev/null", O_RDONLY), "open /dev/null"));
		break;
	case Output::Closed:
		break;
	case Output::Broken: {
		int reader;
		make_pipe(reader, out);
		close(reader);
		break;
	}
	}
	if (in < 0 && options.input == Input::Pipe)
		make_pipe(in, input_);
	else if (in < 0 && options.input == Input::Directory)
		in = above_stdio(check(open("/", O_RDONLY | O_DIRECTORY), "open /"));

	std::vector<std::string> words = command(options);
	pid_ = check(fork(), "fork");
	if (pid_ == 0)
		start_child(options, words, in, out, errors_);
	pidfd_ = check(pidfd_open(pid_, 0), "pidfd_open");
	if (in >= 0)
		close(in);
	if (out >= 0 && out != in)
		close(out);
	if (input_ >= 0)
		check(fcntl(input_, F_SETFL, O_NONBLOCK), "fcntl");
	if (streams())
		check(fcntl(output_, F_SETFL, O_NONBLOCK), "fcntl");
}

Squares::~Squares()
{
	if (!ended_) {
		pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
		waitpid(pid_, nullptr, 0);
	}
	for (int fd : {pidfd_, input_, output_, errors_})
		if (fd >= 0)
			close(fd);
	const char *record = getenv("SQUARES_RECORD_INPUTS");
	if (record && !typed_.empty()) {
		char name[32];
		snprintf(name, sizeof name, "/input-%016zx", std::hash<std::string>{}(typed_));
		std::ofstream(std::string(record) + name, std::ios::binary) << typed_;
	}
}

void Squares::reap()
{
	// The pidfd has told that the program ended, so this does not block; the
	// process id cannot have been reused, since nothing else reaps it.
	while (waitpid(pid_, &status_, 0) < 0)
		if (errno != EINTR)
			fail("waitpid"); // ECHILD: someone else took the status
	ended_ = true;
}

void Squares::take_output()
{
	if (streams())
		read_available(output_, seen_);
	while (!pending_.empty() && input_ >= 0) {
		ssize_t n = write(input_, pending_.data(), pending_.size());
		if (n > 0)
			pending_.erase(0, static_cast<size_t>(n));
		else if (n < 0 && errno == EPIPE) // the program has ended; what it did is in its outcome
			pending_.clear();
		else if (n < 0 && errno != EINTR)
			break; // full (EAGAIN), or a terminal that has hung up
	}
}

bool Squares::wait_until(const std::function<bool()> &ready, const char *while_doing)
{
	auto deadline = std::chrono::steady_clock::now() + time_limit;
	for (;;) {
		take_output();
		if (ready())
			return true;
		if (ended_)
			return false;
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			break;
		pollfd fds[] = {
			{pidfd_, POLLIN, 0},
			{streams() ? output_ : -1, POLLIN, 0},
			{pending_.empty() ? -1 : input_, POLLOUT, 0},
		};
		// A short tick: waits_for_input samples the process state, which
		// sends no event.
		if (poll(fds, 3, static_cast<int>(std::min<long>(left.count(), 5))) < 0 && errno != EINTR)
			fail("poll");
		if (fds[0].revents & POLLIN)
			reap();
	}
	pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
	reap();
	Outcome outcome = finish();
	ADD_FAILURE() << "the program ran out of time " << while_doing << " and was killed.\n"
		      << "Its standard output:\n" << outcome.out << "\nIts standard error:\n" << outcome.err;
	return false;
}

void Squares::type(std::string_view text)
{
	pending_ += text;
	typed_ += text;
	wait_until([this] { return pending_.empty(); }, "while its input was typed");
}

// The state letter of each thread of a process, from /proc/PID/task/*/stat.
static std::string thread_states(pid_t pid)
{
	std::string states;
	std::string tasks = "/proc/" + std::to_string(pid) + "/task";
	DIR *dir = opendir(tasks.c_str());
	if (!dir)
		return states;
	while (dirent *entry = readdir(dir)) {
		if (entry->d_name[0] == '.')
			continue;
		std::ifstream file(tasks + "/" + entry->d_name + "/stat");
		std::string stat;
		std::getline(file, stat);
		// "TID (COMMAND) STATE ...": the command may hold blanks and parentheses.
		size_t close = stat.rfind(") ");
		if (close != std::string::npos && close + 2 < stat.size())
			states += stat[close + 2];
	}
	closedir(dir);
	return states;
}

bool Squares::waits_for_input()
{
	// The program blocks in nothing but the read of its standard input, so a
	// program asleep with nothing left to read waits for input.  Every
	// thread counts: an emulator may sleep in one thread while another runs.
	// The state is read after the pipe, and must hold twice running, so that
	// a read that is just taking the last answer does not count.
	int asleep = 0;
	return wait_until(
		[this, &asleep] {
			// On a terminal the count would be of the program's output, and a
			// prompt is waited for first, with nothing typed after it.
			int unread = 0;
			if (output_kind_ != Output::Terminal)
				ioctl(input_, FIONREAD, &unread);
			std::string states = thread_states(pid_);
			bool waits = pending_.empty() && unread == 0 && !states.empty() &&
				     states.find_first_not_of('S') == std::string::npos;
			asleep = waits ? asleep + 1 : 0;
			return asleep == 2;
		},
		"before it waited for input");
}

bool Squares::shows(const std::string &text)
{
	size_t found = std::string::npos;
	bool shown = wait_until([&] { return (found = seen_.find(text, waited_)) != std::string::npos; },
				"before it showed what was expected");
	if (shown)
		waited_ = found + text.size();
	return shown;
}

void Squares::send(int signal)
{
	if (ended_) {
		ADD_FAILURE() << "no signal sent: the program has ended";
		return;
	}
	check(pidfd_send_signal(pidfd_, signal, nullptr, 0), "pidfd_send_signal");
}

// The next stop of the traced program, within the time limit.  When it ends,
// or runs out of time and is killed, instead, the test fails.
bool Squares::next_stop(int &status, const char *before)
{
	auto deadline = std::chrono::steady_clock::now() + time_limit;
	int got;
	while ((got = check(waitpid(pid_, &status, WNOHANG), "waitpid")) == 0 && std::chrono::steady_clock::now() < deadline)
		usleep(100);
	if (got != 0 && WIFSTOPPED(status))
		return true;
	if (got == 0) {
		pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
		waitpid(pid_, &status, 0);
	}
	ended_ = true;
	status_ = status;
	ADD_FAILURE() << "the program " << (got == 0 ? "ran out of time" : "ended, " + ending(status) + ",")
		      << " under ptrace " << before;
	return false;
}

void Squares::run_to_stops()
{
	int status;
	// Its first stop comes as its exec is done.
	if (!next_stop(status, "before its start"))
		return;
	check(static_cast<int>(ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)), "ptrace");
	int deliver = 0; // a signal on its way to the program, which the tracer passes on
	for (const Stop &stop : stops_) {
		for (;;) {
			check(static_cast<int>(ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver)), "ptrace");
			deliver = 0;
			if (!next_stop(status, "before its last stop"))
				return;
			// PTRACE_O_TRACESYSGOOD marks a system call's stop; any other is a signal's.
			if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
				deliver = WSTOPSIG(status);
				continue;
			}
			__ptrace_syscall_info call;
			check(static_cast<int>(ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof call, &call)), "ptrace");
			bool named = std::find(stop.calls.begin(), stop.calls.end(), static_cast<long>(call.entry.nr)) != stop.calls.end();
			if (call.op == PTRACE_SYSCALL_INFO_ENTRY && named &&
			    (stop.first_argument < 0 || static_cast<long>(call.entry.args[0]) == stop.first_argument))
				break;
		}
		if (stop.signal != 0)
			check(pidfd_send_signal(pidfd_, stop.signal, nullptr, 0), "pidfd_send_signal");
	}
	check(static_cast<int>(ptrace(PTRACE_DETACH, pid_, nullptr, 0)), "ptrace");
}

Outcome Squares::finish()
{
	if (output_kind_ != Output::Terminal && input_ >= 0) {
		close(input_);
		input_ = -1;
	}
	if (!stops_.empty() && !ended_)
		run_to_stops();
	wait_until([this] { return ended_; }, "before it ended");
	// What is left in a pipe or on the terminal: its writer has ended, so
	// the end comes, but a terminal may still be passing the last of it.
	if (streams()) {
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (read_available(output_, seen_) && std::chrono::steady_clock::now() < deadline) {
			pollfd fd = {output_, POLLIN, 0};
			poll(&fd, 1, 10);
		}
	}
	Outcome outcome{};
	outcome.status = status_;
	if (streams())
		outcome.out = seen_;
	else if (output_ >= 0)
		outcome.out = file_content(output_);
	outcome.err = program_errors(file_content(errors_));
	return outcome;
}

Outcome run(std::string_view input, const Options &options)
{
	Squares squares(options);
	squares.type(input);
	return squares.finish();
}
