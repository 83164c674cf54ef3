// The dialogue from start to stop: the records it writes and how it reads
// each answer.
#include "expected.h"
#include "squares_process.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

// A file of the examples that the package ships, whole.
std::string example(const char *name)
{
	std::ifstream file(std::string(SQUARES_EXAMPLES) + "/" + name, std::ios::binary);
	EXPECT_TRUE(file) << "no example " << name << " in " << SQUARES_EXAMPLES;
	return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every byte of one whole run, written out once in full: what the shipped
// example answers give, and the shipped dialogue, byte for byte.
TEST(Dialogue, WholeRunIsExactToTheByte)
{
	const std::string expected =
		"  \n"
		" -------------------------\n"
		"  \n"
		" Enter a number\n"
		" The number is  7 square is  49\n"
		" Enter a number\n"
		" The number is  -3 square is  9\n"
		" Enter a number\n"
		" The number is  0 square is  0\n"
		" Enter a number\n"
		" The number is  46341 square is  -2147479015\n"
		" -------------------------\n"
		" Done testing\n"
		" -------------------------\n"
		"  \n"
		"  \n";
	EXPECT_EQ(example("answers"), "7\n-3\n0\n46341\n");
	EXPECT_EQ(example("dialogue"), expected);
	Outcome r = run(example("answers"));
	EXPECT_EQ(r.out, expected);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "exit 0");
}

// The square is the low 32 bits of the product, read as two's complement.
TEST(Dialogue, SquaresWrapAroundIn32Bits)
{
	struct Case {
		const char *number, *square;
	} cases[] = {
		{"7", "49"},
		{"-3", "9"},
		{"0", "0"},
		{"46340", "2147395600"}, // the largest square that does not wrap
		{"46341", "-2147479015"},
		{"65536", "0"},
		{"-65535", "-131071"},
		{"2147483647", "1"},
		{"-2147483647", "1"},
		{"-2147483648", "0"}, // its negation overflows in signed arithmetic
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.number);
		std::string line = std::string(c.number) + " " + c.square;
		Outcome r = run(std::string(c.number) + "\n1\n1\n1\n");
		EXPECT_EQ(r.out, turns({line, "1 1", "1 1", "1 1"}) + closing);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(ending(r.status), "exit 0");
	}
}

// Four answers as typed, and the four "number square" results they give.
struct AnswerCase {
	const char *what;
	const char *input;
	std::vector<std::string> results;
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.what; }

class AnswerLines : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerLines, Read)
{
	const AnswerCase &c = GetParam();
	Outcome r = run(c.input);
	EXPECT_EQ(r.out, turns(c.results) + closing);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, AnswerLines, testing::Values(
	AnswerCase{"out_of_range", "2147483648\n-2147483649\n99999999999999999999\n-0\n",
		{"-2147483648 0", "-2147483648 0", "-2147483648 0", "0 0"}},
	// The library reads a double and converts it; outside the range that
	// conversion saturates on some processors.  Just inside it truncates.
	AnswerCase{"out_of_range_by_exponent", "1+10\n-1+10\n21474836479-1\n-21474836489-1\n",
		{"-2147483648 0", "-2147483648 0", "2147483647 1", "-2147483648 0"}},
	AnswerCase{"signs_zeros_blanks", "+7\n007\n  \t7  \n1200\n", {"7 49", "7 49", "7 49", "1200 1440000"}},
	// A letter that cannot start an exponent just ends the value.
	AnswerCase{"letter_ends_value", "7x\n8abc\n-9 z\n5q5\n", {"7 49", "8 64", "-9 81", "5 25"}},
	// So does punctuation that has no meaning of its own, and a control character.
	AnswerCase{"punctuation_ends_value", "7!\n7;8\n1_000\n7)\x01\n", {"7 49", "7 49", "1 1", "7 49"}},
	// An exponent multiplies by a power of ten, and the fraction that it
	// makes is cut off towards zero.
	AnswerCase{"exponent_cuts_fraction", "7-3\n25-1\n-25-1\n5-0\n", {"0 0", "2 4", "-2 4", "5 25"}},
	// The rest of the line is discarded: the second number never becomes the next answer.
	AnswerCase{"second_number_dropped", "7 8\n9,10\n11\t12\n13 , 14\n",
		{"7 49", "9 81", "11 121", "13 169"}},
	// Empty lines are skipped inside one read, without a new prompt.
	AnswerCase{"empty_lines_skipped", "\n\n7\n \n\t\n8\n9\n\n\n10\n", {"7 49", "8 64", "9 81", "10 100"}},
	AnswerCase{"repeat_count", "2*7\n3*-4\n2 *7\n1*5\n", {"7 49", "-4 16", "2 4", "5 25"}},
	// A repeat count's leading zeros do not count; 40 digits after them do.
	AnswerCase{"repeat_count_zeros_uncounted",
		"0000000000" "0000000000" "0000000000" "0000000000" "1*7\n"
		"0000000000" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000" "2*8\n"
		"1111111111" "1111111111" "1111111111" "1111111111" "*9\n4\n",
		{"7 49", "8 64", "9 81", "4 16"}},
	// A null answer keeps the previous turn's number and square.
	AnswerCase{"null_keeps_previous", "6\n,\n/\n3*\n", {"6 36", "6 36", "6 36", "6 36"}},
	// Nothing has set the answer before the first turn: it starts at zero.
	AnswerCase{"null_first_is_zero", ",\n5\n2* \n/ 9\n", {"0 0", "5 25", "5 25", "5 25"}},
	// A doubled sign before a comma, or a sign directly before a comma or a slash, is null too.
	AnswerCase{"sign_then_null", "6\n--5,8\n-,\n+/\n", {"6 36", "6 36", "6 36", "6 36"}},
	// Lines that end in a carriage return and a line feed (CR LF).
	AnswerCase{"carriage_return", "7\r\n8\r\n9\r\n10\r\n", {"7 49", "8 64", "9 81", "10 100"}},
	// The last line of the input needs no line feed.
	AnswerCase{"last_without_line_feed", "1\n2\n3\n4", {"1 1", "2 4", "3 9", "4 16"}}),
	[](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.what); });

TEST(Dialogue, CommandLineArgumentsAreIgnored)
{
	Options options;
	options.args = {"--help", "-x", "5", ""};
	Outcome r = run("1\n2\n3\n4\n", options);
	EXPECT_EQ(r.out, turns({"1 1", "2 4", "3 9", "4 16"}) + closing);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ending(r.status), "exit 0");
}

} // namespace
