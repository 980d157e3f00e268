// The log check (tools/check) on small logs, each showing one way a run can
// go wrong: its verdict and exit status, the figures and the lines it names;
// its reading of every text of the shop; and the rows of the log shorthand
// itself (harness/log_words.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check.hpp"
#include "harness/log_words.hpp"

namespace {

Verdict run(const std::vector<std::string> &text, int clients, bool partial, bool whole = true)
{
    std::vector<ParsedLine> lines(text.size());
    std::transform(text.begin(), text.end(), lines.begin(), parse_line);
    return check_log(lines, whole, clients, partial);
}

// Nine clients: the burst of six (five in, one turned away), then 7 to 9.
const char *const GOOD =
    "2i 3i 2c B 1i 4i 5i 6t 2l 3c B 7i 3l 1c B 8t 1l 4c B 9i 4l 5c B 5l 7c B 7l 9c B 9l";

TEST(Check, AWholeRunKeepsTheProtocol)
{
    Verdict v = run(log_lines(GOOD), 9, false);
    EXPECT_TRUE(v.kept) << describe(v, false);
    EXPECT_EQ(v.served, 7);
    EXPECT_EQ(v.turned_away, 2);
    EXPECT_EQ(v.most_inside, 5);
    EXPECT_EQ(v.barber_lines, 7);
}

// The verdict's kind: "kept", "broken", "kept but for late barber lines"
// (LATE), or kept up to where the log ends early (EARLY).
const char *const KEPT = "kept", *const BROKEN = "broken", *const LATE = "kept but for late barber lines",
           *const EARLY = "early";

std::string kind(const Verdict &v)
{
    if (v.ended_early) {
        EXPECT_EQ(verdict_text(v), std::string(v.late_count ? LATE : KEPT) + ", up to line " +
                                       std::to_string(v.lines) + ", where the log ends early");
        return EARLY;
    }
    return verdict_text(v);
}

// The exit status of a verdict of that kind, as the manual gives it.
int status_of(const std::string &kind)
{
    if (kind == KEPT)
        return 0;
    if (kind == LATE)
        return 3;
    if (kind == EARLY)
        return 4;
    return 1;
}

struct Case {
    const char *name;
    std::string log;
    const char *strict, *partial;
    long violations = -1; // strict, where it matters
    int served = -1;
};

// Every line of a client given to another number.
std::string renumbered(const std::string &from, const std::string &to, std::string s = GOOD)
{
    for (const char *k : {"i", "c", "l", "t"}) {
        std::string a = " " + from + k + " ", b = " " + to + k + " ";
        s = " " + s + " ";
        for (size_t at = s.find(a); at != std::string::npos; at = s.find(a, at + b.size()))
            s.replace(at, a.size(), b);
        s = s.substr(1, s.size() - 2);
    }
    return s;
}

std::string with(const std::string &from, const std::string &to, std::string s = GOOD)
{
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

// GOOD with the fork of client 8 failing: 8 and 9 never come, those inside
// are served as in any run, and the driver ends it.
const std::string FORK_FAILED =
    with("7i 3l 1c B 8t 1l 4c B 9i 4l 5c B 5l 7c B 7l 9c B 9l", "7i Pf 3l 1c B 1l 4c B 4l 5c B 5l 7c B 7l");

TEST(Check, EachBreachIsFound)
{
    const Case cases[] = {
        {"unknown line", with("6t", "6t garbage"), BROKEN, BROKEN},
        // torn after its number, amid the log (a word: the words split at blanks)
        {"torn line", with("6t", "6t 7:"), BROKEN, BROKEN},
        {"line with a leading zero", with("8t", "08t"), BROKEN, BROKEN},
        {"no such client", with("8t", "8t 10t"), BROKEN, BROKEN},
        {"a line twice", with("8t", "8t 8t"), BROKEN, BROKEN},
        {"a client both turned away and served", with("8t", "8t 8i"), BROKEN, BROKEN},
        // a log that ends before the run did: the protocol kept up to there
        {"a log cut in a haircut", with("9l", ""), EARLY, KEPT},
        {"a log cut before the last clients came", with("8t 1l 4c B 9i 4l 5c B 5l 7c B 7l 9c B 9l", "8t 1l"),
         EARLY, KEPT},
        // the sets removed in the middle of the run: the clients inside
        // fail, a client at the door is turned away, those still
        // registered fail to deregister
        {"the end of a run interrupted", with("7l 9c B 9l", "7l 9e 8r 9r"), EARLY, KEPT},
        {"the end of a run interrupted in a haircut", with("9l", "9l 9r"), EARLY, KEPT},
        {"the end of a run interrupted, a goodbye after it", with("9c B 9l", "9c B 8r 9l 9e 9r"), EARLY, KEPT},
        {"an error line, then a goodbye as in a working shop", with("9c B 9l", "9c B 8r 9l"), BROKEN, KEPT},
        {"an error line, then the shop goes on", with("7l", "7l 7r"), BROKEN, KEPT},
        {"an error line, then a client comes in", with("9i", "6r 9i"), BROKEN, KEPT},
        // missing before a later client: lost lines, not the end
        {"a client missing", with("8t", ""), BROKEN, KEPT},
        {"chair before coming in", with("9i 4l 5c B 5l 7c", "4l 5c B 5l 9c 9i 7c"), BROKEN, BROKEN},
        {"leaving before the chair", with("7l", "7l 9l"), BROKEN, BROKEN},
        {"six inside", with("6t", "6i"), BROKEN, BROKEN},
        {"two in the chair", with("2l 3c", "3c 2l"), BROKEN, BROKEN},
        // a client prints its coming in before it takes the first queue
        // position: the log cannot tell who took it first (a note)
        {"overtaking after the burst", with("7c B 7l 9c B 9l", "9c B 9l 7c B 7l"), KEPT, KEPT},
        {"barber before the chair", with("2c B", "B 2c"), BROKEN, BROKEN},
        // the one timing limit: a stop holds the barber's line past the
        // goodbye, and past the next client's chair line too
        {"barber after the goodbye", with("9c B 9l", "9c 9l B"), LATE, LATE},
        {"barber after the goodbye, before the next chair", with("7c B 7l 9c", "7c 7l B 9c"), LATE, LATE},
        {"barber after the next chair line", with("7c B 7l 9c B", "7c 7l 9c B B"), LATE, LATE},
        {"both barber lines after both goodbyes", with("7c B 7l 9c B 9l", "7c 7l 9c 9l B B"), LATE, LATE},
        {"a late line and a lost one", with("5c B 5l 7c B 7l 9c B", "5c 5l 7c 7l B 9c B"), BROKEN, LATE},
        // as many barber lines as chairs, none for 4 in its haircut and two
        // in 9's: the barber lagging a haircut behind, then catching up
        {"two barber lines in one haircut, none in another", with("9c B 9l", "9c B B 9l", with("4c B", "4c")),
         LATE, LATE},
        // lagging two haircuts behind, then three lines at once
        {"a barber two haircuts behind", with("5c B 5l 7c B 7l 9c B 9l", "5c 5l 7c 7l 9c B B B 9l"),
         LATE, LATE},
        {"a second barber line in the chair", with("9c B 9l", "9c B B 9l"), BROKEN, BROKEN},
        {"a barber line with the chair empty", with("7l 9c", "7l B 9c"), BROKEN, BROKEN},
        // a fresh process may start after the pause: a note, the pause is
        // the call trace's
        {"a burst client at the door after 7", with("6t 2l 3c B 7i", "2l 3c B 7i 6t"), KEPT, KEPT},
        // faults that leave the rules kept: 6's deregistration fails after
        // 7 came; 5 dies in the chair after waking the barber (whose line
        // may come only after 7 sat), or before
        {"a burst client's error after 7", with("6t 2l 3c B 7i", "6t 2l 3c B 7i 6r"), BROKEN, KEPT},
        {"a client dies in the chair", with("5c B 5l 7c", "5c B 7c"), BROKEN, KEPT},
        {"a client dies in the chair, its barber line late", with("5c B 5l 7c B", "5c 7c B B"),
         BROKEN, KEPT},
        {"a client dies in the chair unseen", with("5c B 5l 7c", "5c 7c"), BROKEN, KEPT},
        {"a barber line missing", with("9c B 9l", "9c 9l"), BROKEN, KEPT},
        // the driver's error lines: the run failing, not the protocol
        // broken; each step fails once at most, in their order
        {"the sets not removed at the end", GOOD + std::string(" P"), EARLY, KEPT},
        {"a fork failing mid-run", FORK_FAILED, EARLY, KEPT},
        {"a fork failing, then the wait and the removal", FORK_FAILED + " Pw P", EARLY, KEPT},
        {"the sets never made", "Pc", EARLY, KEPT},
        {"the barber's fork failing", "Pf", EARLY, KEPT},
        {"the sets removed from outside, then the driver's wait", with("7l 9c B 9l", "7l 9e 8r 9r Pw P"), EARLY,
         KEPT},
        {"the wait failing with every client forked, one never seen",
         with("9i 4l 5c B 5l 7c B 7l 9c B 9l", "4l 5c B 5l 7c B 7l Pw"), BROKEN, KEPT},
        {"a breach before a fork failed", with("2c B", "2c B B", FORK_FAILED), BROKEN, BROKEN},
        {"a breach after a fork failed", with("7c B 7l", "7c B B 7l", FORK_FAILED), BROKEN, BROKEN},
        {"the driver's line twice", GOOD + std::string(" P P"), BROKEN, BROKEN},
        {"the driver's steps out of their order", GOOD + std::string(" P Pw"), BROKEN, BROKEN},
        {"a line after the sets were never made", "Pc 1i", BROKEN, BROKEN},
        {"the sets never made, after lines of the shop", "1i Pc", BROKEN, BROKEN},
        // a client that dies in the queue: gone at its last line
        {"a road that stops", with("9c B 9l", "9e"), EARLY, KEPT},
        {"a road that stops silently", with("9c B 9l", ""), EARLY, KEPT},
        // the accounting: a line out of place moves nobody
        {"turned away in the queue", with("7c", "7t 7c"), BROKEN, BROKEN, 1, 7},
        {"two barber lines missing at the end", with("7c B 7l 9c B 9l", "7c 7l 9c 9l"), BROKEN, KEPT, 2, 7},
        {"a client's number past what an int holds", renumbered("1", "4294967297"), BROKEN, BROKEN},
        {"a client's number ten digits long", renumbered("9", "1000000009"), BROKEN, BROKEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool partial : {false, true}) {
            SCOPED_TRACE(partial ? "partial" : "strict");
            Verdict v = run(log_lines(c.log), 9, partial);
            const char *want = partial ? c.partial : c.strict;
            std::string why = describe(v, partial);
            EXPECT_EQ(kind(v), want) << why;
            EXPECT_EQ(exit_status(v), status_of(want)) << why;
            if (!partial && c.violations >= 0) {
                EXPECT_EQ(v.violation_count, c.violations) << why;
            }
            if (c.served >= 0) {
                EXPECT_EQ(v.served, c.served) << why;
            }
        }
    }
}

// What a user reads: each lost or late barber line on its own, with its
// lines; one of them changes the account of its own client and no other.
TEST(Check, NamesEachLostAndLateBarberLine)
{
    const struct {
        const char *name;
        std::string log;
        std::vector<std::string> violations, lates;
        std::vector<std::pair<int, long>> barber; // client, its barber line (0: none)
    } cases[] = {
        // GOOD's lines from 18: 4c B 9i 4l 5c B 5l 7c B 7l 9c B 9l
        // the barber prints at once, in the haircut: a line that comes in
        // each of the others is theirs, and the one missing is 5's
        {"lost", with("5c B 5l", "5c 5l"),
         {"line 22: client 5 in the chair (lines 22 to 23) has no barber line"},
         {},
         {{4, 19}, {5, 0}, {7, 25}, {9, 28}}},
        // held back two haircuts, then three lines at once: in the order of
        // the wake-ups, not a second line for 9
        {"two haircuts behind", with("5c B 5l 7c B 7l 9c B 9l", "5c 5l 7c 7l 9c B B B 9l"),
         {},
         {"line 27: the barber line of client 5 (in the chair from line 22) comes after its goodbye at line 23",
          "line 28: the barber line of client 7 (in the chair from line 24) comes after its goodbye at line 25"},
         {{5, 27}, {7, 28}, {9, 29}}},
        {"a breach on the first line", "x " + std::string(GOOD), {"line 1: not a line of the shop"}, {}, {{2, 5}}},
        {"lost at the end", with("9c B 9l", "9c 9l"),
         {"line 28: client 9 in the chair (lines 28 to 29) has no barber line"},
         {},
         {{7, 26}, {9, 0}}},
        {"late", with("5c B 5l 7c", "5c 5l B 7c"),
         {},
         {"line 24: the barber line of client 5 (in the chair from line 22) comes after its goodbye at line 23"},
         {{5, 24}, {7, 26}}},
        {"late past the next chair line", with("5c B 5l 7c B", "5c 5l 7c B B"),
         {},
         {"line 25: the barber line of client 5 (in the chair from line 22) comes after its goodbye at line 23"},
         {{5, 25}, {7, 26}}},
        {"two late", with("7c B 7l 9c B 9l", "7c 7l 9c 9l B B"),
         {},
         {"line 29: the barber line of client 7 (in the chair from line 25) comes after its goodbye at line 26",
          "line 30: the barber line of client 9 (in the chair from line 27) comes after its goodbye at line 28"},
         {{7, 29}, {9, 30}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCheck check(9, false);
        for (const std::string &l : log_lines(c.log))
            check.line(l);
        Verdict v = check.finish(true);
        EXPECT_EQ(v.violations, c.violations) << describe(v, false);
        EXPECT_EQ(v.lates, c.lates) << describe(v, false);
        EXPECT_EQ(v.late_count, (long)c.lates.size());
        for (auto b : c.barber)
            EXPECT_EQ(check.barber_line(b.first), b.second) << "client " << b.first;
        if (!c.lates.empty()) {
            EXPECT_NE(describe(v, false).find("late barber lines: " + std::to_string(c.lates.size()) +
                                              "\n"),
                      std::string::npos)
                << describe(v, false);
        }
    }
}

// A line lost far back, past the chairs a held-back line moves over, is
// still owed at the end, while a later stop holds the lines back; and a
// client that comes again after such a loss is judged on its new visit.
TEST(Check, ALineLostFarBackIsOwedAtTheEnd)
{
    auto turns = [](int from, int to, int lost, int held) {
        std::string log;
        for (int c = from; c <= to; c++) {
            std::string n = std::to_string(c);
            if (c == held)
                log += n + "i " + n + "c " + n + "l " + std::to_string(c + 1) + "i " + std::to_string(c + 1) +
                       "c B B " + std::to_string(c + 1) + "l ";
            else if (c != held + 1)
                log += n + "i " + n + "c " + (c == lost ? "" : "B ") + n + "l ";
        }
        return log;
    };
    for (int lost : {3, 40}) {
        SCOPED_TRACE("lost " + std::to_string(lost));
        LogCheck check(200, false);
        for (const std::string &l : log_lines(turns(1, 200, lost, 150)))
            check.line(l);
        Verdict v = check.finish(true);
        std::string why = describe(v, false);
        EXPECT_EQ(v.violation_count, 1) << why;
        if (v.violation_count == 1) {
            EXPECT_NE(v.violations[0].find("client " + std::to_string(lost) + " in the chair"), std::string::npos)
                << why;
        }
        EXPECT_EQ(v.late_count, 1) << why;
        if (v.late_count == 1) {
            EXPECT_NE(v.lates[0].find("the barber line of client 150 "), std::string::npos) << why;
        }
        EXPECT_EQ(check.barber_line(lost), 0) << why;
        EXPECT_GT(check.barber_line(151), check.barber_line(150)) << why;
    }
    // Lost, then far later in again (a breach of its own): its new visit,
    // with its line, owes nothing.
    LogCheck check(100, false);
    for (const std::string &l : log_lines(turns(1, 100, 3, -5) + "3i 3c B 3l"))
        check.line(l);
    Verdict v = check.finish(true);
    ASSERT_EQ(v.violation_count, 1) << describe(v, false);
    EXPECT_NE(v.violations[0].find("client 3 comes in after an earlier line"), std::string::npos)
        << describe(v, false);
}

// The figures of a run with a fault, not only its verdict: a client that
// stopped silently in the queue still counts inside until enough others are
// seen after it, so "most inside" stays 5 where the crowd is not proven.
TEST(Check, ThePartialFigures)
{
    const char *rest = " 1l 2c B 2l 3c B 3l 4c B 4l 8c B 8l";
    const struct {
        const char *name;
        std::string log;
        int served, turned_away, most_inside, unfinished, missing, errors, barber_lines;
        bool kept;
    } cases[] = {
        {"7 stops silently, 8 comes in after", std::string("1i 2i 3i 4i 7i 1c B 8i") + rest, 5, 0, 5, 1, 2,
         0, 5, true},
        {"7 stops with an error line", std::string("1i 2i 3i 4i 7i 1c B 7e 8i") + rest, 5, 0, 5, 1, 2, 1, 5,
         true},
        {"7 seen again after 8 came in: six inside", std::string("1i 2i 3i 4i 7i 1c B 8i 7e") + rest, 5, 0, 6,
         1, 2, 1, 5, false},
        {"a client dies in the chair, 6 turned away", "1i 1c B 2i 6t 2c B 2l", 1, 1, 2, 1, 5, 0, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Verdict v = run(log_lines(c.log), 8, true);
        std::string why = describe(v, true);
        EXPECT_EQ(v.served, c.served) << why;
        EXPECT_EQ(v.turned_away, c.turned_away) << why;
        EXPECT_EQ(v.most_inside, c.most_inside) << why;
        EXPECT_EQ(v.unfinished, c.unfinished) << why;
        EXPECT_EQ(v.missing, c.missing) << why;
        EXPECT_EQ(v.errors, c.errors) << why;
        EXPECT_EQ(v.barber_lines, c.barber_lines) << why;
        EXPECT_EQ(v.kept, c.kept) << why;
        EXPECT_NE(describe(v, true).find("most inside: " + std::to_string(c.most_inside) + "\n"),
                  std::string::npos)
            << why;
    }
}

TEST(Check, TheBurstMayReachTheChairInAnyOrder)
{
    // 2 came in before 1 and 3, and reaches the chair after both.
    Verdict v = run(log_lines(with("2i 3i 2c B 1i 4i 5i 6t 2l 3c B 7i 3l 1c B 8t 1l",
                                "2i 3i 3c B 1i 4i 5i 6t 3l 1c B 7i 1l 2c B 8t 2l")),
                    9, false);
    EXPECT_TRUE(v.kept) << describe(v, false);
    EXPECT_EQ(v.served, 7);
}

// A last line without its line end: the log was cut there (a full disk),
// named as where it ends, unless what is left is no line of the shop.
TEST(Check, ATornLastLineIsWhereTheLogEnds)
{
    const std::string cut = std::string("9: ") + TEXT_LEFT;
    const struct {
        std::string last;
        const char *want; // strict and partial alike
        const char *how;
    } cases[] = {
        {cut.substr(0, 10), EARLY, "torn inside a line of the shop"},
        {"9", EARLY, "torn inside a line of the shop"},
        {"Fryz", EARLY, "torn inside a line of the shop"},
        {"c10: Bla", EARLY, "torn inside a line of the shop"},
        {cut, EARLY, "without its line end"},
        {"9: Dziekuje, do zobaczenia", BROKEN, nullptr},
        {"garbage", BROKEN, nullptr},
    };
    std::vector<std::string> lines = log_lines(GOOD);
    lines.pop_back(); // 9's goodbye
    for (const auto &c : cases) {
        SCOPED_TRACE('"' + c.last + '"');
        for (bool partial : {false, true}) {
            SCOPED_TRACE(partial ? "partial" : "strict");
            LogCheck check(9, partial);
            for (const std::string &l : lines)
                check.line(l);
            check.last_line(c.last);
            Verdict v = check.finish(false);
            std::string text = describe(v, partial);
            EXPECT_EQ(kind(v), c.want) << text;
            EXPECT_EQ(exit_status(v), status_of(c.want)) << text;
            EXPECT_EQ(v.lines, 30);
            if (c.how) {
                EXPECT_NE(text.find("ended early: the log ends at line 30, " + std::string(c.how)),
                          std::string::npos)
                    << text;
            } else {
                EXPECT_NE(text.find("violation: the last line is not whole"), std::string::npos) << text;
            }
        }
    }
}

// The summary of a log cut early says where it ends and what was left.
TEST(Check, ALogCutEarlySaysWhereItEnds)
{
    Verdict v = run(log_lines(with("7l 9c B 9l", "7l 9e 8r 9r")), 9, false);
    std::string text = describe(v, false);
    EXPECT_NE(text.find("ended early: the log ends at line 30; 1 visit unfinished (first: client 9); "
                        "3 error lines of clients the end of the run interrupted\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nprotocol: kept, up to line 30, where the log ends early\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("violation"), std::string::npos) << text;
    EXPECT_EQ(exit_status(v), status_of(EARLY));
    // the same log with a breach before its end: broken, and the end named
    // among the violations as before
    v = run(log_lines(with("7l 9c B 9l", "7l 9e 8r 9r", with("2c B", "2c B B"))), 9, false);
    text = describe(v, false);
    EXPECT_EQ(exit_status(v), status_of(BROKEN)) << text;
    EXPECT_NE(text.find("violation: 1 client never finishes its visit (first: client 9)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("violation: line 29: client 9 reports a failure"), std::string::npos) << text;
    // an empty log shows no run at all, and says so
    v = run({}, 9, false);
    text = describe(v, false);
    EXPECT_EQ(exit_status(v), status_of(BROKEN)) << text;
    EXPECT_NE(text.find("\nviolation: the log is empty: no line of a run\nprotocol: broken\n"), std::string::npos)
        << text;
}

// A run its driver ended: where and how, judged up to there; the clients
// never forked never came, and the ones not seen though forked are lost.
TEST(Check, ARunItsDriverEndedSaysWhereAndWhy)
{
    const struct {
        const char *name;
        std::string log;
        const char *said; // the line of the summary, whole
        int missing;
    } cases[] = {
        {"a fork failing mid-run", FORK_FAILED,
         "ended early: the run ends at line 13: the driver could not start a process of the shop (fork failed); "
         "the log ends at line 26; 2 clients never came (first: client 8)",
         2},
        {"then the wait and the removal", FORK_FAILED + " Pw P",
         "ended early: the run ends at line 13: the driver could not start a process of the shop (fork failed), "
         "then at line 27 the driver's wait for the clients failed, then at line 28 the driver could not remove "
         "a semaphore set; 2 clients never came (first: client 8)",
         2},
        {"the sets never made", "Pc",
         "ended early: the run ends at line 1: the driver could not make the semaphore sets; 9 clients never "
         "came (first: client 1)",
         9},
        {"the sets not removed after a whole run", GOOD + std::string(" P"),
         "ended early: the run ends at line 31: the driver could not remove a semaphore set", 0},
        {"the sets removed from outside", with("7l 9c B 9l", "7l 9e 8r 9r Pw P"),
         "ended early: the run ends at line 31: the driver's wait for the clients failed, then at line 32 the "
         "driver could not remove a semaphore set; 1 visit unfinished (first: client 9); 3 error lines of "
         "clients the end of the run interrupted",
         0},
        {"every client forked, one never seen", with("9i 4l 5c B 5l 7c B 7l 9c B 9l", "4l 5c B 5l 7c B 7l Pw"),
         "violation: 1 client never came (first: client 9)", 1},
        {"a client missing before a later one", with("8t", ""), "violation: 1 client never came (first: client 8)",
         1},
        // judged up to there: a breach before it is one
        {"a breach before a fork failed", with("2c B", "2c B B", FORK_FAILED),
         "violation: line 5: a second barber line for client 2 in the chair", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Verdict v = run(log_lines(c.log), 9, false);
        std::string text = describe(v, false);
        EXPECT_NE(text.find("\n" + std::string(c.said) + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("never finish"), std::string::npos) << text;
        EXPECT_EQ(text.find("the driver reports"), std::string::npos) << text;
        EXPECT_EQ(v.missing, c.missing) << text;
    }
}

// The violations listed are the first ten by line, then how many more.
TEST(Check, ListsTheFirstTenViolations)
{
    std::string text = describe(run(log_lines("x " + std::string(GOOD)), 9, false), false);
    EXPECT_EQ(text.find("more"), std::string::npos) << text;
    std::string eleven = GOOD;
    for (int i = 0; i < 11; i++)
        eleven += " x";
    Verdict v = run(log_lines(eleven), 9, false);
    text = describe(v, false);
    EXPECT_EQ(v.violations.size(), 10u);
    EXPECT_NE(text.find("violation: line 31: not a line of the shop\n"), std::string::npos) << text;
    EXPECT_NE(text.find("violation: ... 1 more\n"), std::string::npos) << text;
}

// What the log cannot tell, and what the shop's timing does not explain,
// are notes: the verdict stands.
TEST(Check, NotesWhatTheLogCannotTell)
{
    Verdict v = run(log_lines(with("7c B 7l 9c B 9l", "9c B 9l 7c B 7l")), 9, false);
    ASSERT_EQ(v.notes.size(), 1u) << describe(v, false);
    EXPECT_EQ(v.notes[0].find("client 7 reaches the chair at line 28 after client 9, who came in after it: "
                              "a client prints its coming in before it waits for the first queue position"),
              0u)
        << v.notes[0];
    EXPECT_TRUE(v.kept);
    // A whole run of the shop's own size, each client served or turned away.
    const int expected = std::min(CLIENTS, PLACES + (CLIENTS - FIRST_BURST) * PAUSE / HAIRCUT);
    for (int served : {expected, expected - CLIENTS / 10, expected + CLIENTS / 10, expected / 3,
                       std::min(CLIENTS, expected * 5 / 4)}) {
        SCOPED_TRACE(std::to_string(served) + " served");
        std::vector<std::string> log;
        for (int c = 1; c <= CLIENTS; c++) {
            std::string n = std::to_string(c);
            if (c <= served) {
                std::vector<std::string> visit = log_lines(n + "i " + n + "c B " + n + "l");
                log.insert(log.end(), visit.begin(), visit.end());
            } else {
                log.push_back(n + ": " + TEXT_TURNED_AWAY);
            }
        }
        v = run(log, CLIENTS, false);
        std::string text = describe(v, false);
        EXPECT_TRUE(v.kept) << text;
        bool far = std::abs(served - expected) > CLIENTS / 10;
        std::string note = "note: " + std::to_string(served) + " served and " + std::to_string(CLIENTS - served) +
                           " turned away, where the shop's own timing gives about " + std::to_string(expected) +
                           " and " + std::to_string(CLIENTS - expected) + ": ";
        EXPECT_EQ(text.find(note) != std::string::npos, far) << text;
        if (far) {
            EXPECT_NE(text.find(served < expected ? "so more found it full" : "so fewer found the shop full"),
                      std::string::npos)
                << text;
        }
    }
}

// Clients after the first burst come to the door in their order, a pause
// apart: first lines far out of it are a note (an output that stalled and
// let its writers go in any order), the burst's own races and a neighbour
// held back by load are not.
TEST(Check, NotesFirstLinesOutOfTheOrderOfArrival)
{
    // Each client in turn, in the order given: served, every third one
    // turned away.
    auto in_order = [](const std::vector<int> &order) {
        std::string log;
        for (int c : order) {
            std::string n = std::to_string(c);
            log += c % 3 ? n + "i " + n + "c B " + n + "l " : n + "t ";
        }
        return log;
    };
    auto clients = [](std::vector<int> order, int from, int to) {
        for (int c = from; c <= to; c++)
            order.push_back(c);
        return order;
    };
    const std::vector<int> burst = {3, 1, 2, 6, 5, 4};
    std::vector<int> stalled = clients(burst, 7, 10);
    for (int c = 70; c >= 12; c--)
        stalled.push_back(c);
    stalled.push_back(11);
    stalled = clients(stalled, 71, 80);
    std::vector<int> neighbours = clients(burst, 7, 80);
    std::swap(neighbours[20], neighbours[21]);
    // 11 after 12 to 61: fifty back, the most a loaded machine is granted
    std::vector<int> far_neighbours = clients(burst, 7, 80);
    std::rotate(far_neighbours.begin() + 10, far_neighbours.begin() + 11, far_neighbours.begin() + 61);
    const struct {
        const char *name;
        std::vector<int> order;
        const char *note; // its start; nullptr: none
    } cases[] = {
        {"in order after the burst's races", clients(burst, 7, 80), nullptr},
        {"two neighbours swapped", neighbours, nullptr},
        {"one held back by fifty", far_neighbours, nullptr},
        // 70 down to 12, then 11: each of 70 to 12 before an earlier one
        {"a stalled output", stalled,
         "client 70's first line (line 32) comes before that of client 69 (line 36), who arrived 1 client earlier "
         "(59 clients' first lines before that of one who arrived earlier, up to 59 clients back): after the "
         "first burst the clients arrive in their order, a pause apart"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Verdict v = run(log_lines(in_order(c.order)), 80, false);
        std::string text = describe(v, false);
        EXPECT_TRUE(v.kept) << text;
        auto note = std::find_if(v.notes.begin(), v.notes.end(),
                                 [](const std::string &n) { return n.find("who arrived") != std::string::npos; });
        if (!c.note) {
            EXPECT_EQ(note, v.notes.end()) << text;
            continue;
        }
        ASSERT_NE(note, v.notes.end()) << text;
        EXPECT_EQ(note->find(c.note), 0u) << *note;
        EXPECT_NE(note->find("a non-blocking pipe read late"), std::string::npos) << *note;
    }
}

TEST(Check, AStoppedRoadStillCountsAgainstTheRulesUntilItsLastLine)
{
    // 5 inside, one of them (7) stops; a sixth coming in before 7's last
    // line is a breach even in a run with faults.
    const char *rest = " 1l 2c B 2l 3c B 3l 4c B 4l 8c B 8l";
    EXPECT_FALSE(run(log_lines(std::string("1i 2i 3i 4i 7i 1c B 8i 7e") + rest), 8, true).kept);
    EXPECT_TRUE(run(log_lines(std::string("1i 2i 3i 4i 7i 1c B 7e 8i") + rest), 8, true).kept);
}

TEST(Check, ReadsCrLfLineEndsAndSaysSo)
{
    LogCheck check(9, false);
    for (const std::string &l : log_lines(GOOD))
        check.line(l + "\r");
    Verdict v = check.finish(true);
    EXPECT_TRUE(v.kept) << describe(v, false);
    EXPECT_EQ(v.crlf_lines, v.lines);
    EXPECT_NE(describe(v, false).find("CR LF line ends: 30, read as plain ones"), std::string::npos)
        << describe(v, false);
}

TEST(Check, ParsesEveryTextOfTheShop)
{
    const std::string left = TEXT_LEFT, came_in = TEXT_CAME_IN;
    const struct { std::string line; LineKind kind; int client; } cases[] = {
        {std::string("12: ") + TEXT_TURNED_AWAY, TURNED_AWAY, 12},
        {"1000: " + came_in, CAME_IN, 1000},
        {std::string("3: ") + TEXT_IN_CHAIR, IN_CHAIR, 3},
        {"3: " + left, LEFT, 3},
        // A blank fewer, at the end or inside: no line of the shop.
        {"3: " + left.substr(0, left.size() - 1), UNKNOWN, 0},
        {"3: " + came_in.substr(0, came_in.find("  ")) + came_in.substr(came_in.find("  ") + 1), UNKNOWN, 0},
        {TEXT_BARBER, BARBER, 0},
        {std::string("7: ") + TEXT_CLIENT_FAILED[0], CLIENT_ERROR, 7},
        {std::string("7: ") + TEXT_CLIENT_FAILED[3], CLIENT_ERROR, 7},
        {"7: Blad 4!", UNKNOWN, 0},
        {std::string("c8: ") + TEXT_REGISTER_FAILED, CHILD_ERROR, 7},
        {std::string("c8: ") + TEXT_DEREGISTER_FAILED, CHILD_ERROR, 7},
        // a client's error text on a child's line
        {std::string("c8: ") + TEXT_CLIENT_FAILED[2], UNKNOWN, 0},
        {TEXT_FORK_FAILED, PARENT_ERROR, 0},
        {TEXT_WAIT_FAILED, PARENT_ERROR, 0},
        {TEXT_CREATE_FAILED, PARENT_ERROR, 0},
        {TEXT_REMOVE_FAILED, PARENT_ERROR, 0},
        {"", UNKNOWN, 0},
        {std::string("-3: ") + TEXT_TURNED_AWAY, UNKNOWN, 0},
        // past what an int holds, and ten digits: no client of any run
        {"4294967297: " + came_in, UNKNOWN, 0},
        {"1000000001: " + came_in, UNKNOWN, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE('"' + c.line + '"');
        ParsedLine p = parse_line(c.line);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.client, c.client);
    }
    // The driver's lines, each by the step that failed.
    const struct { const char *line; DriverStep step; } driver[] = {
        {TEXT_CREATE_FAILED, CREATING}, {TEXT_FORK_FAILED, FORKING},
        {TEXT_WAIT_FAILED, WAITING}, {TEXT_REMOVE_FAILED, REMOVING},
    };
    for (auto &d : driver) {
        SCOPED_TRACE(d.line);
        EXPECT_EQ(parse_line(d.line).step, d.step);
    }
}

// The plain check's quick look reads a whole line the same as the full
// parse, or leaves it to that: numbers of every length, a leading zero, a
// line without its end, a text one letter off.
TEST(Check, TheQuickLookAgreesWithTheParse)
{
    const std::string texts[] = {TEXT_TURNED_AWAY, TEXT_CAME_IN, TEXT_IN_CHAIR, TEXT_LEFT, TEXT_CLIENT_FAILED[0]};
    std::vector<std::string> lines = {TEXT_BARBER, std::string(TEXT_BARBER) + " ", "Fryzjer", ""};
    for (const std::string &t : texts)
        for (const char *n : {"1", "0", "01", "7", "99", "1000", "999999", "1000000", "1234567", "12345678",
                              "123456789", "1234567890", "c8", "-3", "1 "}) {
            lines.push_back(n + (": " + t));
            lines.push_back(n + (":" + t));
            lines.push_back(n + (": " + t.substr(0, t.size() - 1)));
            lines.push_back(n + (": " + t.substr(0, 1) + "x" + t.substr(2)));
        }
    int read = 0;
    for (const std::string &l : lines) {
        SCOPED_TRACE('"' + l + '"');
        ParsedLine want = parse_line(l);
        for (const std::string &after : {std::string("\n"), "\n7: " + std::string(TEXT_CLIENT_FAILED[0]) + "\n", std::string("\r\n"),
                                         std::string()}) {
            std::string chunk = l + after;
            ParsedLine p = {UNKNOWN, -1};
            size_t n = usual_line(chunk.data(), chunk.size(), p);
            if (n == 0) {
                EXPECT_EQ(p.client, -1); // untouched
                continue;
            }
            read++;
            EXPECT_EQ(after.substr(0, 1), "\n");
            EXPECT_EQ(n, l.size());
            EXPECT_EQ(p.kind, want.kind);
            EXPECT_EQ(p.client, want.client);
            EXPECT_TRUE(want.kind == BARBER || want.kind <= LEFT); // one of the five
        }
    }
    // At least the barber's line, and a client's four with each number of
    // one to seven digits and no leading zero (eight of them, 0 included),
    // each with both line ends that follow with "\n".
    EXPECT_GE(read, 2 * (1 + 4 * 8));
}

// The short words of the tests' logs: a word only looks like a client's
// line when all before its letter is digits, and a child's number is the
// client's ordinal, past what an int holds too.
TEST(LogWords, OnlyANumberAndALetterAreShorthand)
{
    const struct { const char *word; std::string line; } cases[] = {
        {"3i", std::string("3: ") + TEXT_CAME_IN},
        {"08t", std::string("08: ") + TEXT_TURNED_AWAY},
        {"x3i", "x3i"},
        {"i", "i"},
        {"3x", "3x"},
        {"9r", std::string("c10: ") + TEXT_DEREGISTER_FAILED},
        {"4294967299r", std::string("c4294967300: ") + TEXT_DEREGISTER_FAILED},
        {"P", TEXT_REMOVE_FAILED},
        {"Pc", TEXT_CREATE_FAILED},
        {"Pf", TEXT_FORK_FAILED},
        {"Pw", TEXT_WAIT_FAILED},
        {"Pr", "Pr"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(log_line(c.word), c.line);
    }
    EXPECT_EQ(log_lines(" 1i\t1c  B\n"), (std::vector<std::string>{log_line("1i"), log_line("1c"), TEXT_BARBER}));
    EXPECT_TRUE(log_lines("").empty());
}

} // namespace
