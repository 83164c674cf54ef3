#include "squares_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

const std::string opening = "  \n -------------------------\n  \n";
const std::string prompt = " Enter a number\n";
const std::string closing = " -------------------------\n Done testing\n -------------------------\n  \n  \n";

std::string result(std::string_view number, std::string_view square)
{
	return " The number is  " + std::string(number) + " square is  " + std::string(square) + "\n";
}

std::string turns(const std::vector<std::string> &pairs)
{
	std::string text = opening;
	for (const std::string &pair : pairs) {
		size_t blank = pair.find(' ');
		text += prompt + result(pair.substr(0, blank), pair.substr(blank + 1));
	}
	return text;
}

std::vector<std::string> program_command()
{
	std::vector<std::string> words;
	const char *emulator = getenv("SQUARES_EMULATOR");
	std::string_view rest = emulator ? emulator : "";
	while (!rest.empty()) {
		size_t blank = rest.find(' ');
		if (blank != 0)
			words.emplace_back(rest.substr(0, blank));
		rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
	}
	const char *program = getenv("SQUARES_PROGRAM");
	words.push_back(program && *program ? program : SQUARES_DEFAULT_PROGRAM);
	return words;
}

std::vector<char *> exec_args(std::vector<std::string> &words)
{
	std::vector<char *> argv;
	for (std::string &word : words)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	return argv;
}

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n') + 1); }

bool emulated()
{
	const char *emulator = getenv("SQUARES_EMULATOR");
	return emulator && *emulator;
}

std::string program_errors(std::string err)
{
	// qemu-user: "qemu: uncaught target signal 6 (Aborted) - core dumped"
	const std::string report = "qemu: uncaught target signal ";
	size_t at = err.find(report);
	if (emulated() && at != std::string::npos && (at == 0 || err[at - 1] == '\n')) {
		size_t end = err.find('\n', at);
		err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
	}
	return err;
}

void PrintTo(Output output, std::ostream *os)
{
	const char *names[] = {"pipe", "file", "/dev/full", "closed", "file with a size limit"};
	*os << names[static_cast<int>(output)];
}

std::string ending(int status)
{
	if (WIFEXITED(status))
		return "exit " + std::to_string(WEXITSTATUS(status));
	if (WIFSIGNALED(status)) {
		const char *name = sigabbrev_np(WTERMSIG(status));
		return std::string("signal ") + (name ? name : std::to_string(WTERMSIG(status)));
	}
	return "status " + std::to_string(status);
}

void prepare_child()
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
	// A core limit of 0 also tells a crash handler such as systemd-coredump
	// to keep nothing.
	rlimit no_core = {0, 0};
	setrlimit(RLIMIT_CORE, &no_core);
}

void place_descriptor(int fd, int target)
{
	// dup2 of a descriptor onto itself does nothing, close-on-exec included:
	// that happens when the test runner itself started without it.
	if (fd == target)
		fcntl(fd, F_SETFD, 0);
	else
		dup2(fd, target);
}

void exec_or_report(std::vector<char *> &argv)
{
	execvp(argv[0], argv.data());
	dprintf(2, "cannot start %s: %s\n", argv[0], strerror(errno));
	_exit(127);
}

bool wait_or_kill(pid_t pid, int &status, std::chrono::milliseconds timeout)
{
	auto deadline = std::chrono::steady_clock::now() + timeout;
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() >= deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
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

static std::string read_all(int fd)
{
	std::string text;
	char buffer[4096];
	ssize_t n;
	while ((n = read(fd, buffer, sizeof buffer)) != 0) {
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EAGAIN) // a non-blocking pipe with nothing more yet
			break;
		if (n < 0)
			fail("read");
		text.append(buffer, static_cast<size_t>(n));
	}
	return text;
}

std::string read_back(int fd)
{
	if (lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE)
		fail("lseek");
	return read_all(fd);
}

Squares::Squares(const Options &options)
{
	// A program that dies before reading all its input must not take the
	// test with it.
	signal(SIGPIPE, SIG_IGN);

	int in[2], out[2] = {-1, -1};
	check(pipe2(in, O_CLOEXEC), "pipe");
	errors_ = check(memfd_create("stderr", MFD_CLOEXEC), "memfd_create");
	switch (options.output) {
	case Output::Pipe:
		check(pipe2(out, O_CLOEXEC), "pipe");
		break;
	case Output::File:
	case Output::LimitedFile:
		out[0] = out[1] = check(memfd_create("stdout", MFD_CLOEXEC), "memfd_create");
		break;
	case Output::Full:
		out[1] = check(open("/dev/full", O_WRONLY | O_CLOEXEC), "open /dev/full");
		break;
	case Output::Closed:
		break;
	}

	std::vector<std::string> args = options.wrapper;
	for (const std::string &word : program_command())
		args.push_back(word);
	args.insert(args.end(), options.args.begin(), options.args.end());
	std::vector<char *> argv = exec_args(args);

	pid_ = check(fork(), "fork");
	if (pid_ == 0) {
		prepare_child();
		for (int sig : options.ignored_signals)
			signal(sig, SIG_IGN);
		if (options.output == Output::LimitedFile) {
			// Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
			rlimit limit = {file_size_limit, file_size_limit};
			setrlimit(RLIMIT_FSIZE, &limit);
			signal(SIGXFSZ, SIG_IGN);
		}
		place_descriptor(in[0], 0);
		if (out[1] >= 0)
			place_descriptor(out[1], 1);
		else
			close(1);
		place_descriptor(errors_, 2);
		exec_or_report(argv);
	}

	close(in[0]);
	input_ = in[1];
	check(fcntl(input_, F_SETFL, O_NONBLOCK), "fcntl");
	if (out[1] >= 0 && out[1] != out[0])
		close(out[1]);
	output_ = out[0];
	output_is_pipe_ = options.output == Output::Pipe;
	if (output_is_pipe_)
		check(fcntl(output_, F_SETFL, O_NONBLOCK), "fcntl");
}

Squares::~Squares()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
	for (int fd : {input_, output_, errors_})
		if (fd >= 0)
			close(fd);
}

void Squares::drain()
{
	if (output_is_pipe_)
		seen_ += read_all(output_);
}

void Squares::give_up(const char *while_doing)
{
	int status = 0;
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, &status, 0);
		pid_ = -1;
	}
	drain();
	std::string out = output_is_pipe_ ? seen_ : output_ >= 0 ? read_back(output_) : "";
	ADD_FAILURE() << "the program ran out of time " << while_doing << " and was killed.\n"
		      << "Its standard output:\n" << out << "\nIts standard error:\n" << read_back(errors_);
}

void Squares::type(std::string_view text)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (!text.empty() && input_ >= 0) {
		ssize_t n = write(input_, text.data(), text.size());
		if (n >= 0) {
			text.remove_prefix(static_cast<size_t>(n));
			continue;
		}
		if (errno == EPIPE) // the program has ended; what it did is in its outcome
			return;
		if (errno != EAGAIN && errno != EINTR)
			fail("write");
		if (std::chrono::steady_clock::now() >= deadline)
			return give_up("while its input was typed");
		// The pipe is full: the program reads on, or writes what must be
		// taken first.
		pollfd fds[] = {{input_, POLLOUT, 0}, {output_is_pipe_ ? output_ : -1, POLLIN, 0}};
		poll(fds, 2, 10);
		drain();
	}
}

void Squares::end_input()
{
	if (input_ >= 0)
		close(input_);
	input_ = -1;
}

// The state letter of each thread of a process, from /proc/PID/task/*/stat;
// empty once the process has gone.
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

bool Squares::waits_for_input(std::chrono::milliseconds timeout)
{
	// The program blocks in nothing but the read of its standard input, so a
	// program asleep with nothing left to read waits for input.  Every
	// thread counts: an emulator may sleep in one thread while another runs.
	// The state is read after the pipe, and must hold twice running, so that
	// a read that is just taking the last answer does not count.
	auto deadline = std::chrono::steady_clock::now() + timeout;
	int asleep = 0;
	do {
		drain();
		int unread = -1;
		ioctl(input_, FIONREAD, &unread);
		std::string states = thread_states(pid_);
		if (unread == 0 && !states.empty() && states.find_first_not_of('S') == std::string::npos)
			asleep++;
		else
			asleep = 0;
		if (asleep == 2)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	} while (std::chrono::steady_clock::now() < deadline);
	return false;
}

void Squares::send(int signal)
{
	check(kill(pid_, signal), "kill");
}

std::string Squares::output_so_far()
{
	drain();
	return seen_;
}

Outcome Squares::finish(std::chrono::milliseconds timeout)
{
	end_input();
	Outcome outcome{};
	auto deadline = std::chrono::steady_clock::now() + timeout;
	while (waitpid(pid_, &outcome.status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() >= deadline) {
			give_up("before it ended");
			outcome.status = W_EXITCODE(0, SIGKILL);
			return outcome;
		}
		pollfd output = {output_is_pipe_ ? output_ : -1, POLLIN, 0};
		poll(&output, 1, 5);
		drain();
	}
	pid_ = -1;
	drain();
	if (output_ >= 0)
		outcome.out = output_is_pipe_ ? seen_ : read_back(output_);
	outcome.err = program_errors(read_back(errors_));
	return outcome;
}

Outcome run(std::string_view input, const Options &options)
{
	Squares squares(options);
	squares.type(input);
	return squares.finish();
}
