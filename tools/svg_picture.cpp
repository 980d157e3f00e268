// The picture laid out: its head, then a panel for the whole log and, for a
// long one, its start and the stretch around its first fault in detail; each
// panel's rows, marks and axis one under the other.
#include "svg.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "svg_element.hpp"
#include "svg_parts.hpp"

using namespace picture;

namespace {

const char STYLE[] =
    "text{font-family:sans-serif;font-size:11px;fill:#222}"
    ".title{font-size:16px;font-weight:bold}.kept{fill:#176c2a}.kept-late{fill:#6a3d9a}.ended-early{fill:#8c5a00}"
    ".broken{fill:#b3001b}"
    ".head{font-size:13px;font-weight:bold}.name{text-anchor:end;fill:#555}"
    ".num{font-size:10px;text-anchor:middle}.cut+.num{fill:#fff}.tick{text-anchor:middle;fill:#555}"
    ".band{fill:#f3f3f3}.zoom{fill:none;stroke:#555;stroke-width:1;stroke-dasharray:3,2}.grid{stroke:#ddd;stroke-width:1}"
    // Waiting, in the chair and haircut: light, middle and dark, so that
    // they stay apart in grey print too.
    ".wait{fill:#c6dbef;stroke:#fff;stroke-width:0.5}.seat{fill:#4a8fc4}"
    ".cut{fill:#08306b;stroke:#fff;stroke-width:0.5}"
    ".cut-broken,.wait-broken{fill:#fdd0a2;stroke:#d94801;stroke-dasharray:2,1}"
    ".cutting{fill:#41ab5d}.nap{stroke:#bbb;stroke-width:2}"
    ".away{stroke:#cb181d;stroke-width:1.5}.error{stroke:#ff7f00;stroke-width:2}"
    ".n-served{fill:none;stroke:#08306b;stroke-width:1.5}"
    ".n-away{fill:none;stroke:#cb181d;stroke-width:1.5}"
    ".violation line{stroke:#b3001b;stroke-width:2}.violation-number{fill:#b3001b;font-weight:bold;paint-order:stroke;stroke:#fff;stroke-width:3px}"
    ".late line{stroke:#6a3d9a;stroke-width:2;stroke-dasharray:4,2}.late-number{fill:#6a3d9a;font-weight:bold;paint-order:stroke;stroke:#fff;stroke-width:3px}"
    ".note{fill:#6a3d9a}";
// The marked point (--mark): black, dashed and labelled, apart from every
// other mark without its colour. Only in a picture that has one.
const char BREAK_STYLE[] =
    ".break line{stroke:#000;stroke-width:3;stroke-dasharray:6,3}.break rect{fill:#fff;stroke:#000;stroke-width:1.5}"
    ".break text{font-weight:bold;fill:#000}";

// The first fault's line (from 0), -1 while none.
long first_fault(const Verdict &v)
{
    // The largest long stands for no fault yet. Lines count from 1 and entries of 0 or less are
    // passed over, so violation lines {0, 57} and late lines {40} give 39.
    long f = std::numeric_limits<long>::max();
    for (const std::vector<long> *lines : {&v.violation_lines, &v.late_lines})
        f = std::accumulate(lines->begin(), lines->end(), f, [](long m, long l) { return l > 0 ? std::min(m, l - 1) : m; });
    return f == std::numeric_limits<long>::max() ? -1 : f;
}

// Draws the panel from its top; returns its height.
double draw_panel(Panel &p, const std::string &id, const std::string &heading, const Verdict &v)
{
    set_span(p);
    std::string whole;
    whole.swap(p.out); // the panel is drawn on its own, then put behind its grid
    p.out.reserve(1 << 16);
    double rows_top = p.top + 24;
    draw_door(p, rows_top);
    double y = rows_top + DOOR_ROW + 4;
    draw_places(p, y);
    y += p.m.rows * ROW + 2;
    draw_chair(p, y);
    y += CHAIR_ROW + 4;
    draw_barber(p, y);
    y += BARBER_ROW + 4;
    if (!p.m.errors.empty()) {
        draw_error_lines(p, y);
        y += DOOR_ROW + 4;
    }
    double rows_bottom = y - 4;
    draw_counts(p, y);
    y += COUNTS_ROW + 4;
    draw_zooms(p, rows_top, rows_bottom);
    std::string grid = draw_axis(p, y, rows_top);
    y += 32;
    std::vector<double> label_end(LABEL_ROWS, 0);
    std::string labels;
    draw_marks(p, p.m.violation_at, v.violations, "violation", "!", rows_top, rows_bottom, label_end, labels);
    draw_marks(p, p.m.late_at, v.lates, "late", "L", rows_top, rows_bottom, label_end, labels);
    p.out += labels;
    draw_break(p, rows_top, rows_bottom);
    std::string head = heading;
    if (p.left_out)
        head += " (" + std::to_string(p.left_out) + " marks too close to those drawn to be seen apart are left out)";
    Element(whole, "g").attr("id", id).open();
    whole += "\n";
    Element(whole, "text").attr("class", "head").attr("x", LEFT_MARGIN).attr("y", p.top + 14).text(head);
    whole += "\n";
    whole += grid;
    whole += p.out;
    close_element(whole, "g");
    whole += "\n";
    whole.swap(p.out);
    return y - p.top;
}

// The overview of the whole log; a long one also gets its start in detail,
// and the stretch around its first violation or late line.
void draw_panels(std::string &body, double &y, const Model &m, const Model *zoom, const Verdict &v)
{
    long n = m.n;
    // An empty log has no event whose position the headings below could ask for.
    if (n == 0) {
        Element(body, "g").attr("id", "overview").open();
        Element(body, "text").attr("class", "head").attr("x", LEFT_MARGIN).attr("y", y + 14)
            .text("The log is empty.");
        close_element(body, "g");
        body += "\n";
        y += 30;
        return;
    }
    auto span = [&](long a, long b) {
        std::string s = "lines " + std::to_string(a + 1) + " to " + std::to_string(b);
        if (m.timed)
            s += ", " + seconds(m.pos(a)) + " to " + seconds(m.pos(b - 1));
        return s;
    };
    // These three lists run in step, and the order matters: the overview is at 0 and the stretch
    // around the first fault, if there is one, at 2, which the loop below relies on.
    std::vector<std::pair<long, long>> ranges = {{0, n}};
    std::vector<std::string> ids = {"overview"};
    std::vector<std::string> heads = {
        (n <= ONE_PANEL ? "The whole run: " : "The whole run (overview): ") + span(0, n)};
    if (n > ONE_PANEL) {
        ranges.push_back({0, DETAIL});
        ids.push_back("detail");
        heads.push_back("The start in detail: " + span(0, DETAIL));
        long bad = n;
        for (const std::vector<long> *at : {&m.violation_at, &m.late_at})
            for (long e : *at)
                if (e >= 0)
                    bad = std::min(bad, e);
        // A fault in the first DETAIL lines already shows in the start panel. Otherwise the
        // stretch begins 50 lines before it, moved back near the log's end to stay 100 long: fault
        // 5000 of 20000 gives [4950, 5050), fault 290 of 300 gives [200, 300).
        if (bad < n && bad >= DETAIL) {
            long a = std::max(0L, std::min(bad - DETAIL / 2, n - DETAIL));
            long b = std::min(n, a + DETAIL);
            ranges.push_back({a, b});
            ids.push_back("violation-detail");
            heads.push_back("Around the first violation or late line: " + span(a, b));
        }
    }
    for (size_t i = 0; i < ranges.size(); i++) {
        // The stretch around the first fault from its lines kept exactly,
        // where they cover it.
        bool exact = zoom && i == 2 && ranges[i].first - 1 >= zoom->zoom_from &&
                     ranges[i].second <= zoom->zoom_from + (long)zoom->zoom->size();
        Panel p{exact ? *zoom : m, body, ranges[i].first, ranges[i].second, 0, 1, y, {}};
        // The overview alone outlines the other ranges; for a short log there are none.
        if (i == 0)
            p.zooms.assign(ranges.begin() + 1, ranges.end());
        y += draw_panel(p, ids[i], heads[i], v) + 12;
    }
}

} // namespace

std::string svg_picture(const SvgLog &log, const LogCheck &check, const Verdict &v, double speed)
{
    Model m = build(log, check.shop(), v, speed);
    Model zoom;
    bool zoomed = log.fault >= 0 && log.fault == first_fault(v);
    if (zoomed)
        zoom = build_zoom(m, log, check.shop());
    Title title = title_lines(m, v, check.shop().clients(), speed);
    std::string body;
    double y = 0;
    draw_title(body, y, title, verdict_line(v, check.partial()), verdict_class(v));
    draw_legend(body, y);
    draw_panels(body, y, m, zoomed ? &zoom : nullptr, v);
    double height = std::ceil(y);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Element(out, "svg")
        .attr("xmlns", "http://www.w3.org/2000/svg")
        .attr("version", "1.1")
        .attr("width", WIDTH)
        .attr("height", height)
        .attr("viewBox", "0 0 " + num(WIDTH) + " " + num(height))
        .open();
    out += "\n";
    Element(out, "title").text(title.first);
    out += "\n";
    Element(out, "style").attr("type", "text/css").text(std::string(STYLE) + (log.mark_after >= 0 ? BREAK_STYLE : ""));
    out += "\n";
    Element(out, "rect").attr("width", "100%").attr("height", "100%").attr("fill", "#fff").end();
    out += "\n";
    out.reserve(out.size() + body.size() + 8);
    out += body;
    close_element(out, "svg");
    out += "\n";
    return out;
}

// Mode "w" empties a file that already exists. On failure the result is null and `why` holds the
// reason; on success `why` is left as it was.
FILE *svg_open(const std::string &path, std::string &why)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        why = strerror(errno);
    return f;
}

bool svg_close(FILE *f, const std::string &svg, std::string &why)
{
    // A short write is a failure, and its errno is saved before fclose can change it.
    bool ok = fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    int err = errno;
    // The file is closed whether or not the write succeeded. Buffered data may reach the disk only
    // here, so a full disk can first show up as a failed fclose; an earlier write error keeps its
    // own reason.
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        why = strerror(err);
    return ok;
}
