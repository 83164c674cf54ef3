// A person at a terminal: the program runs on a pseudo-terminal, and each
// answer is typed only once its prompt has appeared on the screen.
#include "expected.h"
#include "squares_process.h"

#include <signal.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

namespace {

// The terminal echoes what is typed and ends each line with CR LF.
std::string on_screen(const std::string &text)
{
	std::string screen;
	for (char c : text)
		screen += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return screen;
}

TEST(Terminal, APersonAnswersEachPrompt)
{
	Options options;
	options.output = Output::Terminal;
	Squares terminal(options);
	for (const char *answer : {"7", "-3", "0", "46341"}) {
		ASSERT_TRUE(terminal.shows(on_screen(prompt)));
		terminal.type(std::string(answer) + "\r"); // the Enter key
	}
	Outcome r = terminal.finish();
	std::string expected = opening + prompt + "7\n" + result("7", "49") + prompt + "-3\n" + result("-3", "9") + prompt +
		"0\n" + result("0", "0") + prompt + "46341\n" + result("46341", "-2147479015") + closing;
	EXPECT_EQ(r.out, on_screen(expected));
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "exit 0");
}

TEST(Terminal, CtrlCAtAPromptInterrupts)
{
	Options options;
	options.output = Output::Terminal;
	Squares terminal(options);
	ASSERT_TRUE(terminal.shows(on_screen(prompt)));
	terminal.type("12\r");
	ASSERT_TRUE(terminal.shows(on_screen(result("12", "144") + prompt)));
	terminal.type("\x03"); // Ctrl-C: the terminal sends SIGINT
	Outcome r = terminal.finish();
	EXPECT_EQ(r.err, "Interrupt\n");
	EXPECT_EQ(ending(r.status), "exit 1");
	// The terminal echoes Ctrl-C as ^C; the message goes to standard error.
	EXPECT_EQ(r.out, on_screen(opening + prompt + "12\n" + result("12", "144") + prompt) + "^C");
}

// A signal that comes while the prompt is written ends the program as soon
// as it waits for the answer, not once the answer is typed: the program is
// stopped under ptrace at the prompt's write, the fourth record's.
TEST(Terminal, SignalWhileThePromptIsWrittenEndsTheWait)
{
	if (emulated())
		GTEST_SKIP() << tracing_needs_a_native_program;
	Options options;
	options.output = Output::Terminal;
	Stop record = {{SYS_write}, 1, 0};
	options.stops = {record, record, record, {{SYS_write}, 1, SIGINT}};
	Squares terminal(options);
	Outcome r = terminal.finish();
	EXPECT_EQ(r.out, on_screen(opening + prompt));
	EXPECT_EQ(r.err, "Interrupt\n");
	EXPECT_EQ(ending(r.status), "exit 1");
}

} // namespace
