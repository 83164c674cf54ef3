// Answers that cannot be read and input that ends early: the library's
// four-line report on standard error and the abnormal end by SIGABRT, with
// every record written before it delivered.
#include "expected.h"
#include "squares_process.h"

#include <gtest/gtest.h>

namespace {

struct FailureCase {
	const char *what;
	const char *input;
	std::vector<std::string> results; // turns completed before the failure
	const char *first_line;           // where-text and message
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.what; }

class Failures : public testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportAndAbort)
{
	const FailureCase &c = GetParam();
	Outcome r = run(c.input);

	EXPECT_EQ(r.out, turns(c.results) + prompt);
	EXPECT_EQ(r.err, report(c.first_line));
	EXPECT_EQ(ending(r.status), "signal ABRT");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, Failures, testing::Values(
	FailureCase{"decimal_point", "7.0\n", {}, "invalid integer: read unexpected character"},
	FailureCase{"trailing_point", "5\n7.\n", {"5 25"}, "invalid integer: read unexpected character"},
	FailureCase{"exponent", "5\n6\n1e3\n", {"5 25", "6 36"}, "invalid integer: read unexpected character"},
	FailureCase{"exponent_capital_d", "1D2\n", {}, "invalid integer: read unexpected character"},
	FailureCase{"letters", "abc\n", {}, "invalid number: incomprehensible list input"},
	FailureCase{"sign_then_blank", "1\n2\n3\n+ 5\n", {"1 1", "2 4", "3 9"}, "invalid number: incomprehensible list input"},
	FailureCase{"lone_sign", "-\n", {}, "invalid number: incomprehensible list input"},
	// A sign after the digits, or after a sign, starts an exponent.
	FailureCase{"sign_after_digits", "6\n7+\n", {"6 36"}, "exponent field: incomprehensible list input"},
	FailureCase{"doubled_sign_alone", "--\n", {}, "exponent field: incomprehensible list input"},
	FailureCase{"doubled_sign_then_blank", "-- 5\n", {}, "exponent field: incomprehensible list input"},
	FailureCase{"doubled_sign", "--5\n", {}, "invalid number: incomprehensible list input"},
	FailureCase{"carriage_return_first", "\r\n", {}, "invalid number: incomprehensible list input"},
	FailureCase{"control_character", "\x01" "5\n", {}, "invalid number: incomprehensible list input"},
	FailureCase{"zero_repeat_count", "0*7\n", {}, "bad repetition count: incomprehensible list input"},
	FailureCase{"asterisk_first", "*7\n", {}, "bad repetition count: incomprehensible list input"},
	FailureCase{"negative_repeat_count", "-2*7\n", {}, "bad repetition count: incomprehensible list input"},
	FailureCase{"repeat_count_41_digits", "10000000000000000000000000000000000000000*7\n", {},
		"bad repetition count: incomprehensible list input"},
	// The input ends where an answer is looked for; or a read starts after
	// the last line, which had no line feed, was read.
	FailureCase{"empty_input", "", {}, "list in: end of file"},
	FailureCase{"only_empty_lines", "\n\n \n", {}, "list in: end of file"},
	FailureCase{"three_answers", "1\n2\n3\n", {"1 1", "2 4", "3 9"}, "list in: end of file"},
	FailureCase{"read_after_last_line", "1\n2\n3", {"1 1", "2 4", "3 9"}, "read start: end of file"}),
	[](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.what); });

// Standard input that is closed, or a directory, cannot be read at all:
// libf2c takes the failed read for the end of the input.
class UnreadableInput : public testing::TestWithParam<Input> {};

TEST_P(UnreadableInput, ReadsAsTheEndOfInput)
{
	Options options;
	options.input = GetParam();
	Outcome r = run("", options);

	EXPECT_EQ(r.out, turns({}) + prompt);
	EXPECT_EQ(r.err, report("list in: end of file"));
	EXPECT_EQ(ending(r.status), "signal ABRT");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, UnreadableInput, testing::Values(Input::Closed, Input::Directory),
	[](const testing::TestParamInfo<Input> &info) { return std::string(name(info.param)); });

} // namespace
