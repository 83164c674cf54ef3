// A person at a terminal: the program runs on a pseudo-terminal, and each
// answer is typed only once its prompt has appeared on the screen.
#include "squares_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

namespace {

// The program with standard input and output on a pseudo-terminal and
// standard error in a file of its own.
class Terminal {
public:
	Terminal()
	{
		std::vector<std::string> command = program_command();
		std::vector<char *> argv = exec_args(command);
		// The terminal takes descriptors 0 to 2 of the child, so standard
		// error's file must lie above them even when the test runner
		// started without them.
		int errors = memfd_create("stderr", MFD_CLOEXEC);
		errors_ = fcntl(errors, F_DUPFD_CLOEXEC, 3);
		close(errors);
		pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
		if (pid_ == 0) {
			prepare_child();
			place_descriptor(errors_, 2);
			exec_or_report(argv);
		}
	}

	~Terminal()
	{
		if (pid_ > 0) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
		close(master_);
		close(errors_);
	}

	bool started() const { return pid_ > 0 && master_ >= 0 && errors_ >= 0; }

	// Reads the screen until it has shown `text` past what was already
	// waited for, or the time is up.
	bool wait_for(const std::string &text, std::chrono::seconds timeout = std::chrono::seconds(10))
	{
		auto deadline = std::chrono::steady_clock::now() + timeout;
		size_t found;
		while ((found = screen_.find(text, waited_)) == std::string::npos) {
			auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now());
			if (left.count() <= 0 || !read_some(static_cast<int>(left.count())))
				return false;
		}
		waited_ = found + text.size();
		return true;
	}

	void type(const std::string &keys) { EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

	// Waits for the program to end; the screen holds everything it showed.
	int finish()
	{
		while (read_some(10000)) {
		}
		int status = 0;
		bool ended = wait_or_kill(pid_, status, std::chrono::seconds(10));
		pid_ = -1;
		EXPECT_TRUE(ended) << "the program did not end and was killed; the screen showed:\n" << screen_;
		return status;
	}

	const std::string &screen() const { return screen_; }

	std::string errors() const { return program_errors(read_back(errors_)); }

private:
	// False at the end of the output (the terminal hung up) or on time-out.
	bool read_some(int timeout_ms)
	{
		pollfd p = {master_, POLLIN, 0};
		if (poll(&p, 1, timeout_ms) <= 0)
			return false;
		char buffer[1024];
		ssize_t n = read(master_, buffer, sizeof buffer);
		if (n <= 0) // EIO once the program has closed the terminal
			return false;
		screen_.append(buffer, static_cast<size_t>(n));
		return true;
	}

	pid_t pid_ = -1;
	int master_ = -1;
	int errors_ = -1;
	std::string screen_;
	size_t waited_ = 0;
};

// The terminal echoes what is typed and ends each line with CR LF.
std::string on_screen(std::string text)
{
	std::string screen;
	for (char c : text)
		screen += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return screen;
}

TEST(Terminal, APersonAnswersEachPromptAndTheRunCompletes)
{
	Terminal terminal;
	ASSERT_TRUE(terminal.started());
	for (const char *answer : {"7", "-3", "0", "46341"}) {
		ASSERT_TRUE(terminal.wait_for("Enter a number\r\n")) << terminal.screen();
		terminal.type(std::string(answer) + "\r"); // the Enter key
	}
	int status = terminal.finish();
	std::string expected = opening + prompt + "7\n" + result("7", "49") + prompt + "-3\n" + result("-3", "9") + prompt +
		"0\n" + result("0", "0") + prompt + "46341\n" + result("46341", "-2147479015") + closing;
	EXPECT_EQ(terminal.screen(), on_screen(expected));
	EXPECT_EQ(terminal.errors(), "");
	EXPECT_EQ(ending(status), "exit 0");
}

TEST(Terminal, CtrlCAtAPromptInterruptsTheRun)
{
	Terminal terminal;
	ASSERT_TRUE(terminal.started());
	ASSERT_TRUE(terminal.wait_for("Enter a number\r\n"));
	terminal.type("12\r");
	ASSERT_TRUE(terminal.wait_for("Enter a number\r\n"));
	terminal.type("\x03"); // Ctrl-C: the terminal sends SIGINT
	int status = terminal.finish();
	EXPECT_EQ(terminal.errors(), "Interrupt\n");
	EXPECT_EQ(ending(status), "exit 1");
	EXPECT_EQ(terminal.screen().find("Done testing"), std::string::npos);
}

} // namespace
