/*
 * Checks which invocation the parser picks for a table of argument lists. The first argument alone
 * decides, by an exact and case-sensitive match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvaned/DaemonArguments.hpp"

using norvane::norvaned::DaemonArguments;
using norvane::norvaned::DaemonInvocation;

TEST(DaemonArguments, OnlyTheFirstArgumentCountsAndOnlyExactly) {
    using Args = std::vector<std::string>;
    // An empty list means run, but an empty string is an unknown argument. A known flag in second
    // place doesn't count either: run --self-test gives unknown("run").
    const std::vector<std::pair<Args, DaemonInvocation>> cases{
        {{}, DaemonInvocation::run()},
        {{"--self-test"}, DaemonInvocation::selfTest()},
        {{"--self-test", "--help"}, DaemonInvocation::selfTest()},
        {{"--help"}, DaemonInvocation::help()},
        {{"-h"}, DaemonInvocation::help()},
        {{"--help", "extra"}, DaemonInvocation::help()},
        {{"-H"}, DaemonInvocation::unknown("-H")},
        {{"--HELP"}, DaemonInvocation::unknown("--HELP")},
        {{"--self"}, DaemonInvocation::unknown("--self")},
        {{"--self-test=yes"}, DaemonInvocation::unknown("--self-test=yes")},
        {{""}, DaemonInvocation::unknown("")},
        {{"run", "--self-test"}, DaemonInvocation::unknown("run")},
    };
    for (const auto& [args, expected] : cases) {
        // front() must not be called on an empty list.
        EXPECT_EQ(DaemonArguments::parse(args), expected)
            << (args.empty() ? "(none)" : "'" + args.front() + "'");
    }
}
