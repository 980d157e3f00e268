// The shop's facts (tools/shop.hpp) as shell assignments, for the suite's
// scripts: eval "$("$FACTS")".
#include <cstdio>
#include <string>

#include "shop.hpp"

namespace {

// TEXT in single quotes, each quote in it closed, escaped and reopened.
std::string quoted(const char *text)
{
    std::string q = "'";
    for (const char *p = text; *p; p++)
        q += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return q + "'";
}

} // namespace

int main()
{
    const struct { const char *name; const char *text; } texts[] = {
        {"TEXT_TURNED_AWAY", TEXT_TURNED_AWAY}, {"TEXT_CAME_IN", TEXT_CAME_IN},
        {"TEXT_IN_CHAIR", TEXT_IN_CHAIR},       {"TEXT_LEFT", TEXT_LEFT},
        {"TEXT_BARBER", TEXT_BARBER},           {"TEXT_CREATE_FAILED", TEXT_CREATE_FAILED},
        {"TEXT_FORK_FAILED", TEXT_FORK_FAILED}, {"TEXT_WAIT_FAILED", TEXT_WAIT_FAILED},
        {"TEXT_REMOVE_FAILED", TEXT_REMOVE_FAILED}, {"TEXT_REGISTER_FAILED", TEXT_REGISTER_FAILED},
        {"TEXT_DEREGISTER_FAILED", TEXT_DEREGISTER_FAILED},
    };
    for (auto &t : texts)
        printf("%s=%s\n", t.name, quoted(t.text).c_str());
    for (int i = 0; i < 4; i++)
        printf("TEXT_CLIENT_FAILED_%d=%s\n", i, quoted(TEXT_CLIENT_FAILED[i]).c_str());
    const struct { const char *name; int value; } numbers[] = {
        {"CLIENTS", CLIENTS}, {"PLACES", PLACES},   {"CHAIR", CHAIR},
        {"FIRST_BURST", FIRST_BURST}, {"PAUSE", PAUSE}, {"HAIRCUT", HAIRCUT},
        {"PACING", PACING}, {"OUTPUT_FAILED", OUTPUT_FAILED},
    };
    for (auto &n : numbers)
        printf("%s=%d\n", n.name, n.value);
    return 0;
}
