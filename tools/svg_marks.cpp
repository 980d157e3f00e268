// A panel's marks over its rows: the violations and late lines, and the
// outlines of what the panels below show in detail.
#include <algorithm>

#include "svg_element.hpp"
#include "svg_parts.hpp"

namespace picture {

// Entry i of at_events and of texts belong together, and the number shown is i + 1, so skipped
// events leave a gap in the numbers and never shift them. The caller passes one label_end for
// violations, then late lines, so the second set stacks clear of the first.
void draw_marks(Panel &p, const std::vector<long> &at_events, const std::vector<std::string> &texts,
                const std::string &cls, const std::string &prefix, double rows_top, double rows_bottom,
                std::vector<double> &label_end, std::string &labels)
{
    for (size_t i = 0; i < at_events.size(); i++) {
        long e = at_events[i];
        // An entry of -1 has no line in the log and must not reach p.at(), which would look up its
        // time by index.
        if (e < 0 || !p.shows(e, e))
            continue;
        double px = p.at(e);
        std::string t = prefix + std::to_string(i + 1);
        double w = text_width(t, BOLD_CHAR_WIDTH);
        // A number that would overrun the plot's right edge, 1184, goes left of its mark: "!12" is
        // 21 wide, so at px 1170 it would end at 1194 and spans 1146 to 1167 instead.
        bool left = px + 3 + w > LEFT_MARGIN + PLOT;
        double from = left ? px - 3 - w : px + 3;
        Element(p.out, "g").attr("class", cls).open();
        Element(p.out, "line").attr("x1", px).attr("y1", rows_top - 2).attr("x2", px).attr("y2", rows_bottom).end();
        // The topmost row whose last number ends at least 2 before this one starts.
        auto row = std::find_if(label_end.begin(), label_end.end(),
                                [&](double end) { return end + 2 <= from; });
        if (row != label_end.end()) {
            *row = from + w;
            Element number(labels, "text");
            number.attr("class", cls + "-number");
            if (left)
                number.attr("x", px - 3).attr("text-anchor", "end");
            else
                number.attr("x", px + 3);
            number.attr("y", rows_top + 10 + 12 * (double)(row - label_end.begin())).text(t);
            labels += "\n";
        }
        Element(p.out, "title").text(texts[i]);
        close_element(p.out, "g");
        p.out += "\n";
    }
}

void draw_break(Panel &p, double rows_top, double rows_bottom)
{
    long after = p.m.log->mark_after;
    // The mark falls between events after - 1 and after, so at 100 both panels [0, 100) and [100,
    // 200) show it.
    if (after < 0 || after > p.m.n || !p.shows(std::max(0L, after - 1), after))
        return;
    // Between two lines on a line axis; on a time axis, at the line itself.
    double px = p.m.timed ? p.at(std::max(0L, after - 1)) : p.x((double)after);
    std::string t = "\u25B2 " + p.m.log->mark_label;
    double w = text_width(t, BOLD_CHAR_WIDTH) + 8;
    // Centred on the line but kept inside the plot; the left margin wins when the label is wider
    // than the plot.
    double from = std::max(LEFT_MARGIN, std::min(px - w / 2, LEFT_MARGIN + PLOT - w));
    Element(p.out, "g").attr("class", "break").attr("id", "break-mark").open();
    Element(p.out, "title").text("breaks here: " + p.m.log->mark_label);
    // The label under the rows, over the top of the counts, pointing up at the line.
    Element(p.out, "line").attr("x1", px).attr("y1", rows_top - 4).attr("x2", px).attr("y2", rows_bottom + 4).end();
    Element(p.out, "rect").attr("x", from).attr("y", rows_bottom + 4).attr("width", w).attr("height", 17).end();
    Element(p.out, "text").attr("x", from + 4).attr("y", rows_bottom + 16).text(t);
    close_element(p.out, "g");
    p.out += "\n";
}

void draw_zooms(Panel &p, double rows_top, double rows_bottom)
{
    for (const auto &z : p.zooms) {
        // Ranges are half-open, so the last event outlined is second - 1; the minimum width keeps
        // events at nearly one time visible.
        Element(p.out, "rect")
            .attr("class", "zoom")
            .attr("x", p.at(z.first))
            .attr("y", rows_top - 3)
            .attr("width", std::max(2.0, p.at(z.second - 1) - p.at(z.first)))
            .attr("height", rows_bottom - rows_top + 6)
            .end();
        p.out += "\n";
    }
}

} // namespace picture
