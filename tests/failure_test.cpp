// Answers that cannot be read: the library's four-line report on standard
// error, the abnormal end by SIGABRT, and every record written before the
// failure still delivered, whether standard output is a pipe or a file.
#include "squares_process.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct FailureCase {
	const char *what;
	const char *input;
	std::vector<std::string> results; // turns completed before the failure
	const char *first_line;           // where-text and message
};

const FailureCase failures[] = {
	{"decimal_point", "7.0\n", {}, "invalid integer: read unexpected character"},
	{"trailing_point", "5\n7.\n", {"5 25"}, "invalid integer: read unexpected character"},
	{"exponent", "5\n6\n1e3\n", {"5 25", "6 36"}, "invalid integer: read unexpected character"},
	{"exponent_capital_d", "1D2\n", {}, "invalid integer: read unexpected character"},
	{"letters", "abc\n", {}, "invalid number: incomprehensible list input"},
	{"sign_then_blank", "1\n2\n3\n+ 5\n", {"1 1", "2 4", "3 9"}, "invalid number: incomprehensible list input"},
	{"lone_sign", "-\n", {}, "invalid number: incomprehensible list input"},
	{"doubled_sign", "--5\n", {}, "invalid number: incomprehensible list input"},
	{"carriage_return_first", "\r\n", {}, "invalid number: incomprehensible list input"},
	{"control_character", "\x01" "5\n", {}, "invalid number: incomprehensible list input"},
	// Bytes above 127 where a value should start, as a letter there.
	{"no_break_space_before_the_number", "\xc2\xa0" "5\n", {}, "invalid number: incomprehensible list input"},
	{"byte_order_mark_before_the_number", "\xef\xbb\xbf" "5\n", {}, "invalid number: incomprehensible list input"},
	{"latin1_letter", "4\n\xe9t\xe9\n", {"4 16"}, "invalid number: incomprehensible list input"},
	{"zero_repeat_count", "0*7\n", {}, "bad repetition count: incomprehensible list input"},
	{"asterisk_first", "*7\n", {}, "bad repetition count: incomprehensible list input"},
	{"negative_repeat_count", "-2*7\n", {}, "bad repetition count: incomprehensible list input"},
	{"repeat_count_over_40_digits", "10000000000000000000000000000000000000000*7\n", {},
		"bad repetition count: incomprehensible list input"},
	{"end_of_input", "4\n", {"4 16"}, "list in: end of file"},
	{"read_after_end_of_input", "4", {"4 16"}, "read start: end of file"},
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.what; }

class Failures : public testing::TestWithParam<std::tuple<FailureCase, Output>> {};

TEST_P(Failures, AreReportedOnStandardErrorAndAbort)
{
	const auto &[c, output] = GetParam();
	Options options;
	options.output = output;
	Outcome r = run(c.input, options);

	EXPECT_EQ(r.out, turns(c.results) + prompt);
	std::string head = std::string(c.first_line) + "\n"
		"apparent state: unit 5 (unnamed)\n"
		"last format: list io\n";
	EXPECT_EQ(r.err.substr(0, head.size()), head);
	// The last line names the kind of the last transfer in the library's words.
	std::string last = r.err.substr(std::min(head.size(), r.err.size()));
	EXPECT_EQ(last.rfind("lately reading ", 0), 0u) << r.err;
	EXPECT_TRUE(last.ends_with(" formatted external IO\n")) << r.err;
	EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << r.err;
	EXPECT_EQ(ending(r.status), "signal ABRT");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, Failures,
	testing::Combine(testing::ValuesIn(failures), testing::Values(Output::Pipe, Output::File)),
	[](const testing::TestParamInfo<std::tuple<FailureCase, Output>> &info) {
		return std::string(std::get<0>(info.param).what) +
		       (std::get<1>(info.param) == Output::Pipe ? "_to_pipe" : "_to_file");
	});

} // namespace
