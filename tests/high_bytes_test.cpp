// Bytes from 128 to 255 in an answer: typed non-ASCII letters, a pasted
// no-break space, a UTF-8 byte order mark, Latin-1 text.  The library's
// character classes stop at 127, so each such byte must read exactly as the
// letter x does in the same place, and the same way on every run.
#include "expected.h"
#include "squares_process.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

// An input with '@' where the byte goes, and what it gives with a letter
// there: standard output, the first line of the report on standard error
// (empty when the run completes) and the ending.
struct Place {
	const char *what;
	const char *input;
	std::string out;
	const char *first_error_line;
	const char *ending;
};

void PrintTo(const Place &p, std::ostream *os) { *os << p.what; }

std::string with(const char *input, char byte)
{
	std::string text = input;
	for (char &c : text)
		if (c == '@')
			c = byte;
	return text;
}

class HighBytes : public testing::TestWithParam<Place> {};

TEST_P(HighBytes, ReadAsALetter)
{
	const Place &p = GetParam();
	// The letter itself gives the expected outcome.
	Outcome letter = run(with(p.input, 'x'));
	ASSERT_EQ(letter.out, p.out);
	ASSERT_EQ(letter.err, p.first_error_line[0] ? report(p.first_error_line) : "");
	ASSERT_EQ(ending(letter.status), p.ending);

	for (int byte = 128; byte < 256; byte++) {
		SCOPED_TRACE(testing::Message() << "byte " << std::hex << byte);
		Outcome r = run(with(p.input, static_cast<char>(byte)));
		EXPECT_EQ(r.out, letter.out);
		EXPECT_EQ(r.err, letter.err);
		EXPECT_EQ(ending(r.status), ending(letter.status));
	}
}

INSTANTIATE_TEST_SUITE_P(Dialogue, HighBytes, testing::Values(
	// Ends the value; whatever follows on the line is discarded, even what
	// would otherwise continue it as an exponent (7+3 alone reads as 7000).
	Place{"after_the_digits", "7@\n7@3\n7@+3\n-9@@\n", turns({"7 49", "7 49", "7 49", "-9 81"}) + closing, "", "exit 0"},
	// In the part of the line that is discarded it has no effect at all.
	Place{"in_the_discarded_rest", "5 @\n6,@\n7 8@\n8 @@9\n", turns({"5 25", "6 36", "7 49", "8 64"}) + closing, "",
		"exit 0"},
	Place{"where_a_value_starts", "1\n@5\n", turns({"1 1"}) + prompt, "invalid number: incomprehensible list input",
		"signal ABRT"},
	Place{"after_empty_lines", "\n  @\n", opening + prompt, "invalid number: incomprehensible list input", "signal ABRT"},
	Place{"after_a_sign", "-@5\n", opening + prompt, "invalid number: incomprehensible list input", "signal ABRT"},
	Place{"after_a_repeat_count", "2*@\n", opening + prompt, "invalid number: incomprehensible list input", "signal ABRT"},
	Place{"after_an_exponent_sign", "7+@\n", opening + prompt, "exponent field: incomprehensible list input",
		"signal ABRT"}),
	[](const testing::TestParamInfo<Place> &info) { return std::string(info.param.what); });

// Text as it is typed or pasted, several bytes above 127 in a row: each
// input (no '@' in it) reads as the same input with every such byte an x,
// which gives the outcome stated.
class HighByteText : public testing::TestWithParam<Place> {};

TEST_P(HighByteText, ReadsAsLetters)
{
	const Place &t = GetParam();
	std::string letters = t.input;
	for (char &c : letters)
		if (static_cast<unsigned char>(c) > 127)
			c = 'x';
	Outcome letter = run(letters);
	ASSERT_EQ(letter.out, t.out);
	ASSERT_EQ(letter.err, t.first_error_line[0] ? report(t.first_error_line) : "");
	ASSERT_EQ(ending(letter.status), t.ending);
	Outcome r = run(t.input);
	EXPECT_EQ(r.out, letter.out);
	EXPECT_EQ(r.err, letter.err);
	EXPECT_EQ(ending(r.status), ending(letter.status));
}

INSTANTIATE_TEST_SUITE_P(Dialogue, HighByteText, testing::Values(
	// After a value: UTF-8 e acute, a UTF-8 no-break space, Latin-1 e acute,
	// and a UTF-8 byte order mark.
	Place{"after_values", "7\xc3\xa9\n8\xc2\xa0" "9\n9\xe9\n10\xef\xbb\xbf\n",
		turns({"7 49", "8 64", "9 81", "10 100"}) + closing, "", "exit 0"},
	// Where a value starts: a pasted no-break space, a byte order mark, a
	// Latin-1 word.
	Place{"nbsp_first", "\xc2\xa0" "5\n", opening + prompt, "invalid number: incomprehensible list input",
		"signal ABRT"},
	Place{"bom_first", "\xef\xbb\xbf" "5\n", opening + prompt, "invalid number: incomprehensible list input",
		"signal ABRT"},
	Place{"latin1_word", "4\n\xe9t\xe9\n", turns({"4 16"}) + prompt, "invalid number: incomprehensible list input",
		"signal ABRT"}),
	[](const testing::TestParamInfo<Place> &info) { return std::string(info.param.what); });

// libf2c puts back the x that such a byte reads as, and glibc keeps that x
// apart from its buffer: whether the program has taken all that was typed,
// and so waits for more, depends on both.  A signal once it waits shows
// where that is: after the rest of the line, when it has been typed, and
// right after the byte, when nothing more has.
struct Typed {
	const char *what;
	const char *input;
	std::string out;
};

void PrintTo(const Typed &t, std::ostream *os) { *os << t.what; }

class HighByteLast : public testing::TestWithParam<Typed> {};

TEST_P(HighByteLast, WaitsForMore)
{
	const Typed &t = GetParam();
	Squares squares;
	squares.type(t.input);
	ASSERT_TRUE(squares.waits_for_input());
	squares.send(SIGINT);
	Outcome r = squares.finish();
	EXPECT_EQ(r.out, t.out);
	EXPECT_EQ(r.err, "Interrupt\n");
	EXPECT_EQ(ending(r.status), "exit 1");
}

INSTANTIATE_TEST_SUITE_P(Dialogue, HighByteLast, testing::Values(
	Typed{"rest_of_line_typed", "7\xe9\n", turns({"7 49"}) + prompt},
	Typed{"nothing_after_it", "7\xe9", opening + prompt}),
	[](const testing::TestParamInfo<Typed> &info) { return std::string(info.param.what); });

// Before the mend this input read as 7 on some runs and as 7000 on others,
// depending on what lay past the library's table in memory.
TEST(HighBytes, SameOnEveryRun)
{
	const std::string expected = turns({"7 49", "1 1", "1 1", "1 1"}) + closing;
	for (int i = 0; i < 25; i++) {
		SCOPED_TRACE(i);
		Outcome r = run("7\xa0" "3\n1\n1\n1\n");
		ASSERT_EQ(r.out, expected);
		ASSERT_EQ(r.err, "");
		ASSERT_EQ(ending(r.status), "exit 0");
	}
}

} // namespace
