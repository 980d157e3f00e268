#include "check.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {


const char *const TEXT_TURNED_AWAY = "Kurcze, pelna poczekalnia, spadam :nie wszedl";
const char *const TEXT_CAME_IN = "Wszedlem i czekam w kolejce.       :w kolejce";
const char *const TEXT_IN_CHAIR = "Doszedlem do Fryzjera . Moja kolej!:bede obcinany";
const char *const TEXT_LEFT = "Dziekuje, do widzenia!            :juz po obcieciu ";
const char *const TEXT_BARBER = "Fryzjer: Koniec drzemki, do dziela!  :wlasnie obcinam";
const char *const PARENT_TEXTS[] = {
    "Blad podczas tworzenia semaforow!",
    "Blad podczas tworzenia podprocesow!",
    "Blad przy oczekiwanie na procesy klientow!",
    "Blad podczas usuwania semaforow!",
};

// A number as the program prints it: decimal, no sign, no leading zero.
size_t number(const std::string &s, size_t at, int &value)
{
    size_t i = at;
    long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - at < 9)
        v = v * 10 + (s[i++] - '0');
    if (i == at || (s[at] == '0' && i - at > 1) || (i < s.size() && s[i] >= '0' && s[i] <= '9'))
        return 0;
    value = (int)v;
    return i;
}

enum State { FRESH, GONE, INSIDE, SEATED, SERVED };

struct Client {
    State state = FRESH;
    long came_in = -1; // order among those who came in
    long last_line = -1;
    long came_in_line = -1;
};

} // namespace

ParsedLine parse_line(const std::string &line)
{
    if (line == TEXT_BARBER)
        return {BARBER, 0};
    if (std::any_of(std::begin(PARENT_TEXTS), std::end(PARENT_TEXTS),
                    [&](const char *t) { return line == t; }))
        return {PARENT_ERROR, 0};
    int n = 0;
    bool child = !line.empty() && line[0] == 'c';
    size_t i = number(line, child ? 1 : 0, n);
    if (i == 0 || line.compare(i, 2, ": ") != 0)
        return {UNKNOWN, 0};
    std::string rest = line.substr(i + 2);
    if (child) {
        if ((rest == "Blad 1!" || rest == "Blad2!") && n >= 2)
            return {CHILD_ERROR, n - 1};
        return {UNKNOWN, 0};
    }
    if (rest == TEXT_TURNED_AWAY) return {TURNED_AWAY, n};
    if (rest == TEXT_CAME_IN) return {CAME_IN, n};
    if (rest == TEXT_IN_CHAIR) return {IN_CHAIR, n};
    if (rest == TEXT_LEFT) return {LEFT, n};
    if (rest == "Blad 0!" || rest == "Blad 1!" || rest == "Blad 2!" || rest == "Blad 3!")
        return {CLIENT_ERROR, n};
    return {UNKNOWN, 0};
}

Verdict check_log(const std::vector<ParsedLine> &lines, bool ends_whole, int clients,
                  bool partial)
{
    Verdict v;
    v.lines = (long)lines.size();
    auto violation = [&](long at, const std::string &what) {
        v.violation_count++;
        if (v.violations.size() < 10) {
            v.violations.push_back(at < 0 ? what : "line " + std::to_string(at + 1) + ": " + what);
            v.violation_lines.push_back(at + 1);
        }
    };
    auto who = [](int c) { return "client " + std::to_string(c); };

    std::vector<Client> cs((size_t)clients + 1);
    for (long i = 0; i < v.lines; i++) {
        int c = lines[(size_t)i].client;
        if (c >= 1 && c <= clients)
            cs[(size_t)c].last_line = i;
    }

    int inside = 0, seated = 0;
    long came_in = 0;
    long last_chair_order = -1; // came-in order of the last client seated after the burst
    auto leave = [&](const Client &k) {
        if (k.state == INSIDE || k.state == SEATED)
            inside--;
        if (k.state == SEATED)
            seated--;
    };

    for (long i = 0; i < v.lines; i++) {
        const ParsedLine &l = lines[(size_t)i];
        if (l.kind == UNKNOWN) {
            violation(i, "not a line of the shop");
            continue;
        }
        if (l.kind == BARBER) {
            v.barber_lines++;
            if (v.barber_lines > v.reached_chair)
                violation(i, "the barber starts a haircut with nobody come to the chair");
            continue;
        }
        if (l.kind == PARENT_ERROR) {
            v.errors++;
            if (!partial)
                violation(i, "the driver reports a failure");
            continue;
        }
        if (l.client < 1 || l.client > clients) {
            violation(i, "no such client");
            continue;
        }
        Client &k = cs[(size_t)l.client];
        switch (l.kind) {
        case TURNED_AWAY:
            if (k.state != FRESH)
                violation(i, who(l.client) + " is turned away after an earlier line");
            k.state = GONE;
            v.turned_away++;
            break;
        case CAME_IN:
            if (k.state != FRESH)
                violation(i, who(l.client) + " comes in after an earlier line");
            k.state = INSIDE;
            k.came_in = came_in++;
            k.came_in_line = i;
            if (++inside > PLACES)
                violation(i, std::to_string(inside) + " clients inside");
            v.most_inside = std::max(v.most_inside, inside);
            break;
        case IN_CHAIR:
            if (k.state != INSIDE) {
                violation(i, who(l.client) + " reaches the chair without being in the queue");
                break;
            }
            k.state = SEATED;
            v.reached_chair++;
            if (i - k.came_in_line > v.longest_wait) {
                v.longest_wait = i - k.came_in_line;
                v.longest_wait_client = l.client;
            }
            if (++seated > 1)
                violation(i, std::to_string(seated) + " clients in the chair");
            if (l.client > FIRST_BURST) {
                if (k.came_in < last_chair_order)
                    violation(i, who(l.client) + " overtakes a client who came in before it");
                last_chair_order = std::max(last_chair_order, k.came_in);
            }
            break;
        case LEFT:
            if (k.state != SEATED) {
                violation(i, who(l.client) + " leaves without having been in the chair");
                break;
            }
            leave(k);
            k.state = SERVED;
            v.served++;
            break;
        case CLIENT_ERROR:
        case CHILD_ERROR:
            v.errors++;
            if (!partial)
                violation(i, who(l.client) + " reports a failure");
            break;
        default:
            break;
        }
        // In a run with a fault a client's road may stop anywhere; it is
        // taken as gone right after its last line.
        if (partial && i == k.last_line && (k.state == INSIDE || k.state == SEATED)) {
            leave(k);
            k.state = GONE;
            v.unfinished++;
        }
    }

    for (int c = 1; c <= clients; c++)
        v.missing += cs[(size_t)c].state == FRESH;
    if (!ends_whole)
        violation(-1, "the last line is not whole");
    if (!partial) {
        int missing = 0, first = 0;
        for (int c = 1; c <= clients; c++)
            if (cs[(size_t)c].state != GONE && cs[(size_t)c].state != SERVED) {
                if (!missing++)
                    first = c;
                v.unfinished += cs[(size_t)c].state != FRESH;
            }
        if (missing)
            violation(-1, std::to_string(missing) + " clients never finish their visit (first: " +
                              who(first) + ")");
        if (v.barber_lines != v.reached_chair)
            violation(-1, std::to_string(v.barber_lines) + " barber lines for " +
                              std::to_string(v.reached_chair) + " clients in the chair");
    }
    v.kept = v.violation_count == 0;
    return v;
}

std::string describe(const Verdict &v, bool partial)
{
    char buf[512];
    snprintf(buf, sizeof buf,
             "lines: %ld\nserved: %d\nturned away: %d\nmost inside: %d\nbarber lines: %d\n",
             v.lines, v.served, v.turned_away, v.most_inside, v.barber_lines);
    std::string s = buf;
    if (v.longest_wait >= 0)
        s += "longest wait in the queue: " + std::to_string(v.longest_wait) + " lines (client " +
             std::to_string(v.longest_wait_client) + ")\n";
    if (partial || v.errors || v.unfinished)
        s += "unfinished: " + std::to_string(v.unfinished) + "\nmissing: " +
             std::to_string(v.missing) + "\nerror lines: " +
             std::to_string(v.errors) + "\n";
    for (const std::string &w : v.violations)
        s += "violation: " + w + "\n";
    if (v.violation_count > (long)v.violations.size())
        s += "violation: ... " + std::to_string(v.violation_count - (long)v.violations.size()) +
             " more\n";
    s += v.kept ? "protocol: kept\n" : "protocol: broken\n";
    return s;
}
