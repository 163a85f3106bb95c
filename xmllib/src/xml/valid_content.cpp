/*
 * Turns an element's content model into a position automaton and runs it over the child names of
 * an element. build() walks the particle tree once, combining each particle's nullable, first and
 * last sets from those of its members and recording in follow_ which position may come after
 * which. step() then moves a caller-owned state set along these edges, and accepts() and
 * expected() read that set without changing it. The automaton itself stays constant after build(),
 * so the progress of each open element lives entirely in its own States.
 */
#include "xml/valid_content.h"

#include <algorithm>

namespace xmllib::xml {
namespace {

using Set = ValidVector<int>;

// Keeps `into` free of duplicates and in order of first insertion. The determinism check relies on
// this: a position listed twice would look like a conflict with itself.
void unite(Set &into, const Set &from) {
    for (int p : from)
        if (std::find(into.begin(), into.end(), p) == into.end()) into.push_back(p);
}

// The Glushkov sets of one particle.
struct Sets {
    bool nullable = false;
    Set first;
    Set last;
};

}  // namespace

bool ContentAutomaton::build(const xmlElementContent *model) {
    names_.clear();
    follow_.clear();
    first_.clear();
    last_.clear();
    conflict_.clear();
    // Without a model the automaton has no positions and accepts only an element with no children.
    nullable_ = true;
    if (!model) return true;

    // Post-order over the binary particle tree with an explicit stack: a
    // particle's sets are made once both of its members' sets are on the
    // value stack.
    struct Item {
        const xmlElementContent *c;
        bool expanded;
    };
    ValidVector<Item> work;
    ValidVector<Sets> values;
    work.push_back({model, false});
    while (!work.empty()) {
        Item item = work.back();
        work.pop_back();
        const xmlElementContent *c = item.c;
        const bool group = c->type == XML_ELEMENT_CONTENT_SEQ || c->type == XML_ELEMENT_CONTENT_OR;
        if (group && !item.expanded) {
            // The group goes back beneath its members, so it is popped again only when both have
            // left their sets on `values`. Pushing c2 before c1 makes c1 run first, which numbers
            // positions from left to right.
            work.push_back({c, true});
            if (c->c2) work.push_back({c->c2, false});
            if (c->c1) work.push_back({c->c1, false});
            continue;
        }
        Sets s;
        if (!group) {
            // A name (or #PCDATA, which takes no position here).
            if (c->type == XML_ELEMENT_CONTENT_ELEMENT) {
                // names_, follow_ and last_ grow together here, so one position indexes all three.
                const int p = static_cast<int>(names_.size());
                names_.emplace_back(c->name ? c->name : "");
                follow_.emplace_back();
                last_.push_back(false);
                s.first.push_back(p);
                s.last.push_back(p);
            } else {
                s.nullable = true;
            }
        } else {
            Sets right;
            // c2 was evaluated last, so its sets are on top and must be popped first.
            if (c->c2) {
                right = std::move(values.back());
                values.pop_back();
            }
            Sets left;
            if (c->c1) {
                left = std::move(values.back());
                values.pop_back();
            } else {
                left.nullable = true;
            }
            if (!c->c2) {
                s = std::move(left);
            } else if (c->type == XML_ELEMENT_CONTENT_SEQ) {
                // first(l,r) = first(l) ∪ (nullable(l) ? first(r)); every
                // last of l is followed by the firsts of r.
                for (int p : left.last) unite(follow_[static_cast<std::size_t>(p)], right.first);
                s.nullable = left.nullable && right.nullable;
                s.first = left.first;
                if (left.nullable) unite(s.first, right.first);
                s.last = right.last;
                // For (a, b?) with a=0 and b=1, last becomes {1, 0}, because the sequence may also
                // end after a.
                if (right.nullable) unite(s.last, left.last);
            } else {
                s.nullable = left.nullable || right.nullable;
                s.first = std::move(left.first);
                unite(s.first, right.first);
                s.last = std::move(left.last);
                unite(s.last, right.last);
            }
        }
        // The particle's own occurrence indicator.
        switch (c->ocur) {
        case XML_ELEMENT_CONTENT_OPT: s.nullable = true; break;
        case XML_ELEMENT_CONTENT_MULT:
            s.nullable = true;
            // Repetition leads from each last position back to the firsts. For (a, b?)*, follow of
            // a grows from {1} to {1, 0} and follow of b becomes {0}.
            for (int p : s.last) unite(follow_[static_cast<std::size_t>(p)], s.first);
            break;
        case XML_ELEMENT_CONTENT_PLUS:
            for (int p : s.last) unite(follow_[static_cast<std::size_t>(p)], s.first);
            break;
        default: break;
        }
        values.push_back(std::move(s));
    }
    Sets &root = values.back();
    first_ = std::move(root.first);
    nullable_ = root.nullable;
    // Marked only for the root, since a position that ends an inner particle need not end the
    // whole model.
    for (int p : root.last) last_[static_cast<std::size_t>(p)] = true;

    // Deterministic: no state has two transitions on one name.
    auto check = [this](const Set &set) {
        for (std::size_t i = 0; i < set.size() && conflict_.empty(); ++i)
            for (std::size_t j = i + 1; j < set.size(); ++j)
                if (names_[static_cast<std::size_t>(set[i])] == names_[static_cast<std::size_t>(set[j])]) {
                    conflict_ = names_[static_cast<std::size_t>(set[i])];
                    break;
                }
    };
    // In ((a, b) | (a, c)) the start state leads to positions 0 and 2, both named a, so the
    // conflict is a.
    check(first_);
    for (const Set &f : follow_) check(f);
    return true;
}

bool ContentAutomaton::step(States &states, std::string_view name, States &scratch) const {
    scratch.clear();
    for (int s : states)
        for (int p : follow(s))
            if (names_[static_cast<std::size_t>(p)] == name &&
                std::find(scratch.begin(), scratch.end(), p) == scratch.end())
                scratch.push_back(p);
    if (scratch.empty()) return false;
    // The old set's storage passes to `scratch` for reuse by the next call, so the two must be
    // separate objects.
    states.swap(scratch);
    return true;
}

bool ContentAutomaton::accepts(const States &states) const {
    // The start state has no entry in last_; nullable_ decides whether the element may be empty.
    for (int s : states)
        if (s < 0 ? nullable_ : last_[static_cast<std::size_t>(s)]) return true;
    return false;
}

ValidString ContentAutomaton::expected(const States &states) const {
    // The views point into names_, which does not change during this call.
    ValidVector<std::string_view> seen;
    for (int s : states)
        for (int p : follow(s)) {
            std::string_view n = names_[static_cast<std::size_t>(p)];
            if (std::find(seen.begin(), seen.end(), n) == seen.end()) seen.push_back(n);
        }
    ValidString out;
    for (std::string_view n : seen) {
        if (!out.empty()) out += ' ';
        out.append(n.data(), n.size());
    }
    return out;
}

}  // namespace xmllib::xml
