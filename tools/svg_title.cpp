// The picture's head: its title, the verdict and what it lists, and the
// legend of every mark.
#include <cstring>

#include "live.hpp"
#include "svg_element.hpp"
#include "svg_parts.hpp"

namespace picture {
namespace {

// The colour of a line under the verdict: the violations' own, the late
// lines' own, the notes'.
const char *told_class(Told kind)
{
    switch (kind) {
    case Told::VIOLATION: return "broken";
    case Told::LATE: return "late-number";
    case Told::NOTE: break;
    }
    return "note";
}

} // namespace

// The title's first line, then the verdict's violations and late lines
// and what the picture leaves out.
Title title_lines(const Model &m, const Verdict &v, int clients, double speed)
{
    Title title;
    title.first = "fryzjer: a run of " + std::to_string(clients) + (clients == 1 ? " client, " : " clients, ") +
                  std::to_string(v.lines) + (v.lines == 1 ? " line" : " lines");
    if (m.timed && m.n > 0)
        title.first += " in " + seconds(m.pos(m.n - 1)) +
                       (speed > 0 && speed != 1 ? " of the shop (" + speed_words(speed) + ")" : "");
    auto add = [&](Told kind, const std::string &text) { title.lines.push_back({kind, text}); };
    for (size_t i = 0; i < v.violations.size(); i++)
        add(Told::VIOLATION, "!" + std::to_string(i + 1) + " " + v.violations[i]);
    if (v.violation_count > (long)v.violations.size())
        add(Told::VIOLATION,
            "... " + std::to_string(v.violation_count - (long)v.violations.size()) + " more violations");
    for (size_t i = 0; i < v.lates.size(); i++)
        add(Told::LATE, "L" + std::to_string(i + 1) + " late: " + v.lates[i]);
    if (v.late_count > (long)v.lates.size())
        add(Told::LATE, "... " + std::to_string(v.late_count - (long)v.lates.size()) + " more late barber lines");
    if (m.unplaced)
        add(Told::NOTE, "note: " + std::to_string(m.unplaced) + " visits past place " + std::to_string(MOST_ROWS) +
                            " are not drawn");
    if (m.folded())
        add(Told::NOTE, "note: past line " + std::to_string(m.exact) + " the overview is drawn in stretches of " +
                            std::to_string(m.log->width) + (m.log->width == 1 ? " line" : " lines") +
                            " (a place taken, the chair, the barber cutting, a mark at the door where any was " +
                            "in a stretch): its single visits and marks are left out");
    return title;
}

// The verdict's figures in a line, as the check's summary has them.
std::string verdict_line(const Verdict &v, bool partial)
{
    std::string s = "served " + std::to_string(v.served) + ", turned away " +
                    std::to_string(v.turned_away) + ", most inside " + std::to_string(v.most_inside) +
                    ", barber lines " + std::to_string(v.barber_lines);
    if (partial || v.errors || v.unfinished)
        s += ", unfinished " + std::to_string(v.unfinished) + ", missing " +
             std::to_string(v.missing) + ", error lines " + std::to_string(v.errors);
    return s + " - protocol " + verdict_text(v);
}

// The verdict's colour: one of its own for each verdict, so that a run
// cut short is not drawn as a broken one.
const char *verdict_class(const Verdict &v)
{
    return v.violation_count ? "broken" : v.ended_early ? "ended-early" : v.late_count ? "kept-late" : "kept";
}

// The title's first line, the verdict line in its colour, then the rest,
// each in the colour of its kind.
void draw_title(std::string &body, double &y, const Title &title, const std::string &verdict,
                const char *verdict_class)
{
    y = 26;
    Element(body, "text").attr("class", "title").attr("x", 16).attr("y", y).text(title.first);
    body += "\n";
    y += 20;
    Element(body, "text").attr("class", std::string("title ") + verdict_class).attr("x", 16).attr("y", y)
        .text(verdict);
    body += "\n";
    for (const TitleLine &l : title.lines) {
        y += 16;
        Element(body, "text").attr("class", told_class(l.kind)).attr("x", 16).attr("y", y).text(l.text);
        body += "\n";
    }
    y += 14;
}

void draw_legend(std::string &body, double &y)
{
    // A swatch and a word for every mark the panels use.
    const char *legend[][2] = {{"wait", "waiting"},
                               {"seat", "in the chair"},
                               {"cut", "haircut"},
                               {"wait-broken", "visit that never ends"},
                               {"cut-broken", "haircut that never ends"},
                               {"away", "turned away"},
                               {"cutting", "barber cutting"},
                               {"nap", "barber napping"},
                               {"error", "error line"},
                               {"n-served", "served so far"},
                               {"n-away", "turned away so far"},
                               {"violation", "violation"},
                               {"late", "late barber line"},
                               {"zoom", "shown in detail below"}};
    Element(body, "g").attr("id", "legend").open();
    body += "\n";
    double lx = 16;
    for (const auto &l : legend) {
        std::string cls = l[0];
        double w = 19 + text_width(l[1]) + 18;
        if (lx + w > WIDTH - 16) {
            lx = 16;
            y += 18;
        }
        if (cls == "away" || cls == "error")
            Element(body, "path").attr("class", cls).attr("d", path_line(lx + 6, y, "v", 12)).end();
        else if (cls == "nap" || cls == "n-served" || cls == "n-away")
            Element(body, "path").attr("class", cls).attr("d", path_line(lx, y + 6, "h", 14)).end();
        else if (cls == "violation" || cls == "late") {
            Element(body, "g").attr("class", cls).open();
            Element(body, "line").attr("x1", lx + 6).attr("y1", y).attr("x2", lx + 6).attr("y2", y + 12).end();
            close_element(body, "g");
        } else
            Element(body, "rect").attr("class", cls).attr("x", lx).attr("y", y).attr("width", 14)
                .attr("height", 12).end();
        Element(body, "text").attr("x", lx + 19).attr("y", y + 10).text(l[1]);
        body += "\n";
        lx += w;
    }
    close_element(body, "g");
    body += "\n";
    y += 24;
}

} // namespace picture
