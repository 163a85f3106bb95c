// "13.2.4.3 The stack of open elements": pushing, popping and removing
// entries with the bookkeeping that keeps scope questions cheap, the scopes,
// implied end tags, and resetting the insertion mode.
#include <algorithm>
#include <cassert>

#include "html/tree_construction.h"
#include "html/tree_categories.h"

namespace xmllib::html {

namespace {
bool endsScope(const OpenElement &e, int scope);

// Which of the marked kinds an element is, as bits.
unsigned markedKinds(const OpenElement &e) {
    unsigned kinds = 0;
    if (endsScope(e, 0)) kinds |= 1u << 0;
    if (isSpecial(e)) {
        kinds |= 1u << 1;
        if (!e.is(Atom::address) && !e.is(Atom::div) && !e.is(Atom::p)) kinds |= 1u << 2;
    }
    return kinds;
}
}  // namespace

// Puts `element` (on the stack, position set) into its name's chain
// between the entries `below` and `above` (serials, 0: none).
void TreeConstruction::linkSameName(OpenElement &element, std::uint32_t below, std::uint32_t above) {
    element.belowSameName = below;
    element.aboveSameName = above;
    if (below) entryOf(below).aboveSameName = element.serial;
    if (above)
        entryOf(above).belowSameName = element.serial;
    else
        topmostByName_[static_cast<std::uint32_t>(element.name)] = element.serial;
}

// Takes `element` out of its name's chain; its neighbours must still be at
// their recorded positions.
void TreeConstruction::unlinkSameName(const OpenElement &element) {
    if (element.belowSameName) entryOf(element.belowSameName).aboveSameName = element.aboveSameName;
    if (element.aboveSameName)
        entryOf(element.aboveSameName).belowSameName = element.belowSameName;
    else
        topmostByName_[static_cast<std::uint32_t>(element.name)] = element.belowSameName;
}

std::size_t TreeConstruction::topmostIndex(Atom atom) const {
    std::uint32_t serial = topmostByName_[static_cast<std::uint32_t>(atom)];
    return serial ? stackPositions_[serial] : 0;
}

void TreeConstruction::push(const OpenElement &element) {
    stack_.push_back(element);
    OpenElement &pushed = stack_.back();
    stackPositions_[element.serial] = static_cast<std::uint32_t>(stack_.size());
    if (element.ns == Namespace::HTML) {
        ++stackCounts_[static_cast<std::uint32_t>(element.name)];
        linkSameName(pushed, topmostByName_[static_cast<std::uint32_t>(element.name)], 0);
    } else {
        ++foreignCounts_[static_cast<std::uint32_t>(element.name)];
    }
    unsigned kinds = markedKinds(element);
    for (int k = 0; k < MarkedKinds; ++k)
        if (kinds & (1u << k)) marked_[k].push_back(element.serial);
}

void TreeConstruction::removeFromStack(std::size_t index) {
    OpenElement element = stack_[index];
    if (element.ns == Namespace::HTML) unlinkSameName(element);
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(index));
    if (element.ns == Namespace::HTML) --stackCounts_[static_cast<std::uint32_t>(element.name)];
    stackPositions_[element.serial] = 0;
    for (std::size_t j = index; j < stack_.size(); ++j)
        stackPositions_[stack_[j].serial] = static_cast<std::uint32_t>(j + 1);
    if (element.ns != Namespace::HTML) --foreignCounts_[static_cast<std::uint32_t>(element.name)];
    unsigned kinds = markedKinds(element);
    for (int k = 0; k < MarkedKinds; ++k) {
        if (!(kinds & (1u << k))) continue;
        auto &serials = marked_[k];
        for (std::size_t i = serials.size(); i-- > 0;)
            if (serials[i] == element.serial) {
                serials.erase(serials.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }
    if (element.is(Atom::option)) optionPopped(element);
    if (element.is(Atom::select))
        for (std::size_t i = selects_.size(); i-- > 0;)
            if (selects_[i].selectSerial == element.serial) selects_.erase(selects_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TreeConstruction::pop() {
    assert(!stack_.empty());
    const OpenElement &element = stack_.back();
    if (element.ns == Namespace::HTML) {
        if (element.name == Atom::option || element.name == Atom::select) {
            removeFromStack(stack_.size() - 1);
            return;
        }
        --stackCounts_[static_cast<std::uint32_t>(element.name)];
        topmostByName_[static_cast<std::uint32_t>(element.name)] = element.belowSameName;
        if (element.belowSameName) entryOf(element.belowSameName).aboveSameName = 0;
    }
    else {
        --foreignCounts_[static_cast<std::uint32_t>(element.name)];
    }
    stackPositions_[element.serial] = 0;
    for (auto &serials : marked_)
        if (!serials.empty() && serials.back() == element.serial) serials.pop_back();
    stack_.pop_back();
}

void TreeConstruction::popUntil(Atom atom) {
    while (!stack_.empty()) {
        bool last = currentNode().is(atom);
        pop();
        if (last) return;
    }
}

void TreeConstruction::popUntilHeading() {
    while (!stack_.empty()) {
        bool last = currentNode().ns == Namespace::HTML && isHeading(currentNode().name);
        pop();
        if (last) return;
    }
}

void TreeConstruction::popUntilCell() {
    while (!stack_.empty()) {
        bool last = currentNode().is(Atom::td) || currentNode().is(Atom::th);
        pop();
        if (last) return;
    }
}

std::size_t TreeConstruction::stackIndexOf(std::uint32_t serial) const {
    if (!onStack(serial)) return stack_.size();
    return stackPositions_[serial] - 1;
}

std::size_t TreeConstruction::countOnStack(Atom atom) const {
    return stackCounts_[static_cast<std::uint32_t>(atom)];
}

const OpenElement &TreeConstruction::adjustedCurrentNode() const {
    if (fragment_ && stack_.size() == 1) return context_;
    return stack_.back();
}

bool TreeConstruction::adjustedCurrentNodeIsForeign() const {
    if (stack_.empty()) return false;
    return adjustedCurrentNode().ns != Namespace::HTML;
}

namespace {

// "Has an element in the specific scope": the elements that end the search.
bool endsScope(const OpenElement &e, int scope) {
    using enum Atom;
    if (e.ns == Namespace::HTML) {
        switch (e.name) {
        case html: case table: case template_:
            return true;
        case applet: case caption: case td: case th: case marquee: case object:
            return scope != 3;
        case ol: case ul:
            return scope == 1;
        case button:
            return scope == 2;
        default:
            return false;
        }
    }
    if (scope == 3) return false;
    if (e.ns == Namespace::MathML)
        return e.name == mi || e.name == mo || e.name == mn || e.name == ms || e.name == mtext ||
               e.name == annotation_xml;
    if (e.ns == Namespace::SVG) return e.name == foreignobject || e.name == desc || e.name == title;
    return false;
}

}  // namespace

// "Has an element in scope": the topmost element of that name stands at or
// above every element on the stack that ends the scope.
bool TreeConstruction::hasInScope(Atom atom, Scope scope) const {
    using enum Atom;
    std::size_t target = topmostIndex(atom);
    if (target == 0) return false;
    std::size_t boundary = 0;
    if (scope == Scope::Table) {
        boundary = std::max({topmostIndex(html), topmostIndex(table), topmostIndex(template_)});
    } else {
        boundary = topmostMarked(ScopeBoundary);
        if (scope == Scope::ListItem) boundary = std::max({boundary, topmostIndex(ol), topmostIndex(ul)});
        if (scope == Scope::Button) boundary = std::max(boundary, topmostIndex(button));
    }
    return target >= boundary;
}

bool TreeConstruction::hasHeadingInScope() const {
    using enum Atom;
    std::size_t target = std::max({topmostIndex(h1), topmostIndex(h2), topmostIndex(h3), topmostIndex(h4),
                                   topmostIndex(h5), topmostIndex(h6)});
    if (target == 0) return false;
    std::size_t boundary = topmostMarked(ScopeBoundary);
    return target >= boundary;
}

// In the default scope: no element that ends it stands above the element.
bool TreeConstruction::hasSerialInScope(std::uint32_t serial) const {
    if (!onStack(serial)) return false;
    return topmostMarked(ScopeBoundary) <= stackPositions_[serial];
}

// "13.2.6.3 Closing elements that have implied end tags".
void TreeConstruction::generateImpliedEndTags(Atom except) {
    while (!stack_.empty()) {
        const OpenElement &e = currentNode();
        if (e.ns != Namespace::HTML || e.name == except || !hasImpliedEndTag(e.name)) return;
        pop();
    }
}

void TreeConstruction::generateImpliedEndTagsThoroughly() {
    while (!stack_.empty()) {
        const OpenElement &e = currentNode();
        if (e.ns != Namespace::HTML || !hasImpliedEndTagThoroughly(e.name)) return;
        pop();
    }
}

// "Close a p element".
void TreeConstruction::closePElement() {
    generateImpliedEndTags(Atom::p);
    if (!currentNode().is(Atom::p)) parseError("unexpected-open-element-before-p-end");
    popUntil(Atom::p);
}

// "Close the cell".
void TreeConstruction::closeCell() {
    generateImpliedEndTags();
    if (!currentNode().is(Atom::td) && !currentNode().is(Atom::th)) parseError("unexpected-open-element-in-cell");
    popUntilCell();
    clearFormattingToLastMarker();
    mode_ = InsertionMode::InRow;
}

// "Clear the stack back to a table context" (and its body and row kin).
void TreeConstruction::clearStackBackTo(bool (*isContext)(const OpenElement &)) {
    while (!stack_.empty() && !isContext(currentNode())) pop();
}

// "13.2.4.1 The insertion mode": reset the insertion mode appropriately.
// The walk up from the current node stops at the first element of one of
// the names below; the topmost of each is known, so the highest of them is
// where the walk would stop. The bottom entry is looked at as the context
// element in the fragment case.
void TreeConstruction::resetInsertionMode() {
    using enum Atom;
    static constexpr Atom kNames[] = {td, th, tr, tbody, thead, tfoot, caption, colgroup,
                                      table, template_, head, body, frameset, html};
    std::size_t best = 0;
    for (Atom name : kNames) best = std::max(best, topmostIndex(name));
    bool last = best <= 1;
    const OpenElement &node = last ? (fragment_ ? context_ : stack_[0]) : stack_[best - 1];
    if (node.ns == Namespace::HTML) {
        switch (node.name) {
        case td: case th:
            if (!last) {
                mode_ = InsertionMode::InCell;
                return;
            }
            break;
        case tr: mode_ = InsertionMode::InRow; return;
        case tbody: case thead: case tfoot: mode_ = InsertionMode::InTableBody; return;
        case caption: mode_ = InsertionMode::InCaption; return;
        case colgroup: mode_ = InsertionMode::InColumnGroup; return;
        case table: mode_ = InsertionMode::InTable; return;
        case template_: mode_ = templateModes_.back(); return;
        case head:
            if (!last) {
                mode_ = InsertionMode::InHead;
                return;
            }
            break;
        case body: mode_ = InsertionMode::InBody; return;
        case frameset: mode_ = InsertionMode::InFrameset; return;
        case html:
            mode_ = head_.node ? InsertionMode::AfterHead : InsertionMode::BeforeHead;
            return;
        default:
            break;
        }
    }
    mode_ = InsertionMode::InBody;
}

}  // namespace xmllib::html
