// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <algorithm>

const char* const kUsage =
    "usage: cpksplit-cli list [--json] [--disc 1|2] SOURCE\n"
    "       cpksplit-cli split [-q] [--disc 1|2] [-o FOLDER] SOURCE [MOVIE...]\n";

namespace {

// A movie number as a person types it: a few decimal digits, nothing else.
bool ReadNumber(const std::string& text, int& number)
{
    // Up to four digits, which keeps std::stoi from overflowing and rejects signs and spaces;
    // "0012" reads as 12, and "0" fails the check below it.
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        return false;
    }
    number = std::stoi(text);
    return number >= 1;
}

// "3" or "5-7".
bool ReadMovies(const std::string& text, std::pair<int, int>& range)
{
    // Only the first dash splits the text, so "5-7-9" fails on "7-9", "-3" fails on its empty left
    // part, and "7-5" fails on the order check.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!ReadNumber(text, range.first)) return false;
        range.second = range.first;
        return true;
    }
    return ReadNumber(text.substr(0, dash), range.first) && ReadNumber(text.substr(dash + 1), range.second) &&
           range.first <= range.second;
}

// Splits "--name=value" into its two parts; `value` is left alone without a "=".
bool SplitLong(const std::string& arg, std::string& name, std::string& value)
{
    // Without "=", substr(0, npos) gives `name` the whole argument; "--output=" gives true with an
    // empty value, which the caller checks for.
    const std::size_t equals = arg.find('=');
    name = arg.substr(0, equals);
    if (equals == std::string::npos) return false;
    value = arg.substr(equals + 1);
    return true;
}

}  // namespace

std::string ParseCommandLine(const std::vector<std::string>& args, CommandLine& line)
{
    // Resets `line` so that a reused CommandLine keeps nothing from an earlier parse.
    line = CommandLine{};
    std::vector<std::string> operands;
    bool haveCommand = false, optionsEnd = false;
    // The command may come after its options, as in "--json list", so which command an option
    // belongs to is checked only after the loop.
    std::string onlyForList, onlyForSplit;  // the first option that belongs to one command

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and anything after "--" count as words; the first word is the command and
        // every later one is an operand.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            if (!haveCommand) {
                if (arg == "list") {
                    line.command = CommandLine::Command::List;
                } else if (arg == "split") {
                    line.command = CommandLine::Command::Split;
                } else {
                    return "unknown command '" + arg + "'";
                }
                haveCommand = true;
            } else {
                operands.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = arg, value;
        // "--disc=2" splits at "=", and "-ofolder" becomes "-o" with "folder"; "-qx" is read as
        // "-q" with the value "x", which is rejected below.
        const bool inlineValue = arg.rfind("--", 0) == 0 ? SplitLong(arg, name, value)
                                 : arg.size() > 2         ? (name = arg.substr(0, 2), value = arg.substr(2), true)
                                                          : false;
        // Consumes the next argument and advances `i`, so the loop does not read the value again
        // as an operand; "-o" as the last argument fails.
        const auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        // Help and version return at once, so arguments after them are never checked, while errors
        // before them have already returned.
        if (name == "-h" || name == "--help") {
            line.command = CommandLine::Command::Help;
            return {};
        }
        if (name == "--version") {
            line.command = CommandLine::Command::Version;
            return {};
        }
        if (inlineValue && (name == "-q" || name == "--quiet" || name == "--json")) {
            return "option '" + name + "' takes no value";
        }
        if (name == "-q" || name == "--quiet") {
            line.quiet = true;
        } else if (name == "--json") {
            line.json = true;
            // Only the first such option is kept, and it is the one the error names.
            if (onlyForList.empty()) onlyForList = name;
        } else if (name == "-o" || name == "--output") {
            if (!takeValue() || value.empty()) return "option '" + name + "' needs a FOLDER";
            line.folder = value;
            if (onlyForSplit.empty()) onlyForSplit = name;
        } else if (name == "--disc") {
            if (!takeValue()) return "option '--disc' needs 1 or 2";
            if (value != "1" && value != "2") return "option '--disc' takes 1 or 2, not '" + value + "'";
            // A repeated --disc overrides the earlier one; the last one given wins.
            line.disc = value == "1" ? kDisc1 : kDisc2;
        } else {
            return "unknown option '" + name + "'";
        }
    }

    if (!haveCommand) return "no command given (list or split)";
    const bool list = line.command == CommandLine::Command::List;
    if (list && !onlyForSplit.empty()) return "option '" + onlyForSplit + "' belongs to split";
    if (!list && !onlyForList.empty()) return "option '" + onlyForList + "' belongs to list";
    if (operands.empty()) return "no SOURCE given";
    line.source = operands.front();
    // `source` is set before this check, so even a failed parse names the first operand.
    if (list && operands.size() > 1) return "list takes one SOURCE, not '" + operands[1] + "'";
    for (std::size_t i = 1; i < operands.size(); ++i) {
        std::pair<int, int> range;
        if (!ReadMovies(operands[i], range)) {
            return "'" + operands[i] + "' is not a movie number or range (such as 3 or 5-7)";
        }
        line.movies.push_back(range);
    }
    return {};
}

std::vector<int> ChosenMovies(const CommandLine& line, DiscId disc, std::string& error)
{
    const int count = MovieCount(disc);
    // With no ranges, every movie starts chosen; overlapping ranges set the same flags, so each
    // movie is taken once, in ascending order.
    std::vector<bool> chosen(static_cast<std::size_t>(count), line.movies.empty());
    for (const auto& [first, last] : line.movies) {
        // Parsing already ensures 1 <= first <= last, so `last` is the only bound to check. With
        // 10 movies, 8-12 reports "no movie 11" and 15-20 reports "no movie 15". On success
        // `error` is left as it was.
        if (last > count) {
            error = "DISC" + std::to_string(disc) + " has no movie " + std::to_string(std::max(first, count + 1)) +
                    " (it has 1-" + std::to_string(count) + ")";
            return {};
        }
        for (int number = first; number <= last; ++number) chosen[static_cast<std::size_t>(number - 1)] = true;
    }
    std::vector<int> movies;
    for (int i = 0; i < count; ++i) {
        if (chosen[static_cast<std::size_t>(i)]) movies.push_back(i);
    }
    return movies;
}
