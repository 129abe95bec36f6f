/*
 * Checks how typed lines become answers. The Parse functions return an empty optional for a line
 * they refuse, and InputNumber and InputText turn that into "Redo from start" and a new prompt
 * until a line fits. ScriptedConsole stands in for the terminal, so prompts, echoes and refusals
 * can be compared as one text.
 */
#include "platform/LineInput.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/ProgramEnd.h"

namespace platform {
namespace {

TEST(AnswerRules, Text) {
    struct Case {
        const char* line;
        // Empty means refused. A comma outside quotes would start a second answer, so it refuses
        // the line; quotes protect commas, and a missing closing quote is accepted.
        std::optional<std::string> answer;
    } cases[] = {
        {"  c:\\quakes  ", "c:\\quakes"},
        {"", ""},
        {"a,b", std::nullopt},
        {"a,", std::nullopt},
        {"\"a, b\"", "a, b"},
        {"\"a, b\"  ", "a, b"},
        {"\"a\",b", std::nullopt},
        {"\"open", "open"},
        {"two words", "two words"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTextAnswer(c.line), c.answer) << c.line;
}

TEST(AnswerRules, Numbers) {
    struct Case {
        const char* line;
        std::optional<double> number;
    } cases[] = {
        {" 7.5 ", 7.5},
        {"", 0.0},
        {"-3", -3.0},
        {"&H10", 16.0},
        {"1e2", 100.0},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1,2", std::nullopt},
        // A number that overflows is refused, not taken as infinity.
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1e308", 1e308},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNumberAnswer(c.line), c.number) << c.line;

    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The result must fit 16
    // signed bits: 32768 is one too many.
    EXPECT_EQ(ParseIntegerAnswer("2.5"), 2);
    EXPECT_EQ(ParseIntegerAnswer("3.5"), 4);
    EXPECT_EQ(ParseIntegerAnswer("-32768"), -32768);
    EXPECT_EQ(ParseIntegerAnswer("32768"), std::nullopt);
}

// A console that answers from a list and records what was shown.
class ScriptedConsole : public Console {
  public:
    explicit ScriptedConsole(std::deque<std::string> answers) : answers_(std::move(answers)) {}
    void Print(std::string_view text) override { shown += text; }
    void NewLine() override { shown += '\n'; }
    std::string ReadLine() override {
        // Without this a prompt that keeps refusing would go on to read from an empty deque.
        if (answers_.empty()) EndProgram(kExitNoInput);
        std::string answer = answers_.front();
        answers_.pop_front();
        shown += answer + "\n";
        return answer;
    }
    std::string shown;

  private:
    std::deque<std::string> answers_;
};

TEST(LineInput, RefusesUntilTheAnswerFitsAndAddsTheQuestionMarkOnlyWhenAsked) {
    ScriptedConsole console({"north", "1,2", "45.5"});
    // The prompt already ends in a question mark; true adds the second one seen below.
    EXPECT_EQ(InputNumber(console, "Latitude? ", true), 45.5);
    EXPECT_EQ(console.shown,
              "Latitude? ? north\nRedo from start\nLatitude? ? 1,2\nRedo from start\n"
              "Latitude? ? 45.5\n");

    ScriptedConsole plain({"a, b", "c:\\data"});
    EXPECT_EQ(InputText(plain, "Enter new file save path: ", false), "c:\\data");
    EXPECT_EQ(plain.shown,
              "Enter new file save path: a, b\nRedo from start\nEnter new file save path: "
              "c:\\data\n");

    // ReadWholeLine applies no answer rules: the comma and the outer spaces stay.
    ScriptedConsole whole({" a, b "});
    EXPECT_EQ(ReadWholeLine(whole, "Name: "), " a, b ");
}

}  // namespace
}  // namespace platform
