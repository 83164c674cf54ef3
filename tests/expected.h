// What the dialogue writes, byte for byte, as the tests expect it: the
// banners, the prompt, a result line, and libf2c's report of an answer that
// cannot be read.  The tests build their expected output from these alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The opening banner: a line of two blanks, the rule, two blanks again.
inline const std::string opening = "  \n -------------------------\n  \n";
inline const std::string prompt = " Enter a number\n";
inline const std::string closing = " -------------------------\n Done testing\n -------------------------\n  \n  \n";

// The line that gives back an answer and its square.
inline std::string result(std::string_view number, std::string_view square)
{
	return " The number is  " + std::string(number) + " square is  " + std::string(square) + "\n";
}

// Opening, then a prompt and a result for each "number square" pair.
inline std::string turns(const std::vector<std::string> &pairs)
{
	std::string text = opening;
	for (const std::string &pair : pairs) {
		size_t blank = pair.find(' ');
		text += prompt + result(pair.substr(0, blank), pair.substr(blank + 1));
	}
	return text;
}

// The whole dialogue for the answers 1, 2, 3 and 4: 296 bytes.
inline std::string whole() { return turns({"1 1", "2 4", "3 9", "4 16"}) + closing; }

// libf2c's four-line report of an answer that cannot be read, after the
// line that names the cause.  The last line names the kind of the last
// transfer in the library's words; the list read never marks itself as
// sequential.
inline std::string report(std::string_view first_line)
{
	return std::string(first_line) + "\n"
		"apparent state: unit 5 (unnamed)\n"
		"last format: list io\n"
		"lately reading direct formatted external IO\n";
}
