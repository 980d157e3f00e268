// fryzjer-check: reads a saved log of the shop on standard input and says
// whether the run kept the protocol. Exit status 0: kept; 1: broken; 2: usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.hpp"

static int usage()
{
    fprintf(stderr, "usage: fryzjer-check [--partial] [--clients N] < LOG\n"
                    "  --partial    the run had a fault: allow error lines, missing clients\n"
                    "               and visits that stop early; check every other rule\n"
                    "  --clients N  clients the run starts (default 1000)\n");
    return 2;
}

int main(int argc, char **argv)
{
    bool partial = false;
    int clients = 1000;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--partial") == 0)
            partial = true;
        else if (strcmp(argv[i], "--clients") == 0 && i + 1 < argc)
            clients = atoi(argv[++i]);
        else
            return usage();
    }
    if (clients < 1 || clients > 1000000)
        return usage();

    std::vector<ParsedLine> lines;
    std::string line;
    bool whole = true;
    int ch;
    while ((ch = getchar()) != EOF) {
        if (ch != '\n') {
            line += (char)ch;
            whole = false;
            continue;
        }
        lines.push_back(parse_line(line));
        line.clear();
        whole = true;
    }
    if (!whole)
        lines.push_back(parse_line(line));

    Verdict v = check_log(lines, whole, clients, partial);
    fputs(describe(v, partial).c_str(), stdout);
    return v.kept ? 0 : 1;
}
