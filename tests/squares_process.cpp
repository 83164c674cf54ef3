#include "squares_process.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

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
	std::string emulator = SQUARES_EMULATOR;
	for (size_t start = 0, end; start < emulator.size(); start = end + 1) {
		end = emulator.find(' ', start);
		if (end == std::string::npos)
			end = emulator.size();
		words.push_back(emulator.substr(start, end - start));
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

bool emulated() { return SQUARES_EMULATOR[0] != '\0'; }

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
	const char *names[] = {"pipe", "file", "/dev/full", "closed"};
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

void reset_signal_actions()
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; sig++)
		signal(sig, SIG_DFL);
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
		reset_signal_actions();
		for (int sig : options.ignored_signals)
			signal(sig, SIG_IGN);
		dup2(in[0], 0);
		if (out[1] >= 0)
			dup2(out[1], 1);
		else
			close(1);
		dup2(errors_, 2);
		execvp(argv[0], argv.data());
		_exit(127);
	}

	close(in[0]);
	input_ = in[1];
	if (out[1] >= 0 && out[1] != out[0])
		close(out[1]);
	output_ = out[0];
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

void Squares::type(std::string_view text)
{
	while (!text.empty()) {
		ssize_t n = write(input_, text.data(), text.size());
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) // EPIPE: the program has ended; what it did is in its outcome
			return;
		text.remove_prefix(static_cast<size_t>(n));
	}
}

void Squares::end_input()
{
	if (input_ >= 0)
		close(input_);
	input_ = -1;
}

bool Squares::waits_for_input(std::chrono::milliseconds timeout)
{
	// Nothing typed is left in the pipe, and /proc/PID/syscall starts with
	// the number of the system call the process is blocked in and its first
	// argument: read (0) on descriptor 0.  Without the first condition, the
	// read that was about to take the last answer would count.
	auto deadline = std::chrono::steady_clock::now() + timeout;
	std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
	do {
		int unread = 0;
		std::ifstream file(path);
		std::string number, fd;
		if (ioctl(input_, FIONREAD, &unread) == 0 && unread == 0 && file >> number >> fd && number == "0" &&
		    fd == "0x0")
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
	int flags = check(fcntl(output_, F_GETFL), "fcntl");
	check(fcntl(output_, F_SETFL, flags | O_NONBLOCK), "fcntl");
	seen_ += read_all(output_);
	check(fcntl(output_, F_SETFL, flags), "fcntl");
	return seen_;
}

Outcome Squares::finish()
{
	end_input();
	Outcome outcome{};
	// Everything the dialogue writes fits in a pipe's buffer, so the pipe can
	// be read after the program has ended.
	check(waitpid(pid_, &outcome.status, 0), "waitpid");
	pid_ = -1;
	if (output_ >= 0)
		outcome.out = seen_ + read_back(output_);
	outcome.err = program_errors(read_back(errors_));
	return outcome;
}

Outcome run(std::string_view input, const Options &options)
{
	Squares squares(options);
	squares.type(input);
	return squares.finish();
}
