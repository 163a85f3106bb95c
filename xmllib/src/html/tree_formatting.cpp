// "13.2.4.4 The list of active formatting elements": markers, the Noah's
// Ark clause, reconstruction, and the adoption agency algorithm.
#include <algorithm>
#include <cassert>

#include "html/tree_construction.h"
#include "html/tree_categories.h"

namespace xmllib::html {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The most formatting elements the list keeps after its last marker.
constexpr std::size_t kFormattingLimit = 64;

std::uint32_t signatureOf(Atom name, const mem::Vector<Attribute, mem::Kind::Html> &attributes) {
    std::uint32_t sum = static_cast<std::uint32_t>(name) * 2654435761u;
    for (const Attribute &a : attributes) sum += hashName(a.name) ^ (hashName(a.value) * 31u);
    return sum;
}

// The Noah's Ark comparison: same attributes, in any order. The names of
// one tag are distinct (the tokenizer drops repeated ones). Past a few
// attributes one side is sorted by name and the other looked up in it, so
// that two tags with N attributes compare in N log N, not N squared.
bool sameAttributes(const mem::Vector<Attribute, mem::Kind::Html> &x,
                    const mem::Vector<Attribute, mem::Kind::Html> &y) {
    if (x.size() != y.size()) return false;
    if (x.size() > 16) {
        mem::Vector<const Attribute *, mem::Kind::Html> sorted;
        sorted.reserve(y.size());
        for (const Attribute &b : y) sorted.push_back(&b);
        auto byName = [](const Attribute *l, const Attribute *r) { return l->name < r->name; };
        std::sort(sorted.begin(), sorted.end(), byName);
        for (const Attribute &a : x) {
            auto it = std::lower_bound(sorted.begin(), sorted.end(), &a, byName);
            if (it == sorted.end() || (*it)->name != a.name || (*it)->value != a.value) return false;
        }
        return true;
    }
    for (const Attribute &a : x) {
        bool found = false;
        for (const Attribute &b : y)
            if (a.name == b.name) {
                found = a.value == b.value;
                break;
            }
        if (!found) return false;
    }
    return true;
}

}  // namespace

void TreeConstruction::pushMarker() { formatting_.emplace_back(); }

// Points `entry` at `element`, keeping the listed flags.
void TreeConstruction::setEntryElement(FormattingEntry &entry, const OpenElement &element) {
    if (entry.serial) listed_[entry.serial] = 0;
    entry.node = element.node;
    entry.serial = element.serial;
    listed_[element.serial] = 1;
}

void TreeConstruction::removeFormattingEntry(std::size_t index) {
    const FormattingEntry &entry = formatting_[index];
    if (!entry.isMarker()) listed_[entry.serial] = 0;
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TreeConstruction::pushFormattingElement(const OpenElement &element) {
    const auto &attributes = token_->attributes;
    std::uint32_t signature = signatureOf(element.name, attributes);
    // The Noah's Ark clause: at most three equal entries after the last
    // marker. The list never holds more than three equal entries there, so
    // the walk back stops at the third; and it never passes more than
    // kFormattingLimit entries, the most the list keeps after a marker.
    std::size_t count = 0, earliest = kNone;
    for (std::size_t i = formatting_.size(); i-- > 0;) {
        const FormattingEntry &entry = formatting_[i];
        if (entry.isMarker()) break;
        if (entry.signature == signature && entry.name == element.name &&
            sameAttributes(entry.attributes, attributes)) {
            earliest = i;
            if (++count == 3) break;
        }
    }
    if (count >= 3) removeFormattingEntry(earliest);
    // Our limit: at most kFormattingLimit entries after the last marker, the
    // earliest giving way. Without it, distinct unclosed formatting elements
    // (<p><b id=1>x<p><b id=2>x...) are reconstructed all again in every
    // paragraph and the document grows with the square of the input.
    if (formatting_.size() >= kFormattingLimit) {
        std::size_t first = formatting_.size() - kFormattingLimit;
        bool markerAfter = false;
        for (std::size_t i = formatting_.size(); i-- > first && !markerAfter;)
            markerAfter = formatting_[i].isMarker();
        if (!markerAfter) removeFormattingEntry(first);
    }
    FormattingEntry entry;
    entry.name = element.name;
    setEntryElement(entry, element);
    entry.signature = signature;
    entry.attributes = attributes;
    formatting_.push_back(std::move(entry));
}

void TreeConstruction::clearFormattingToLastMarker() {
    while (!formatting_.empty()) {
        bool marker = formatting_.back().isMarker();
        removeFormattingEntry(formatting_.size() - 1);
        if (marker) return;
    }
}

std::size_t TreeConstruction::formattingIndexOf(std::uint32_t serial) const {
    if (!listed_[serial]) return formatting_.size();
    for (std::size_t i = formatting_.size(); i-- > 0;)
        if (!formatting_[i].isMarker() && formatting_[i].serial == serial) return i;
    return formatting_.size();
}

// "Reconstruct the active formatting elements, if any".
void TreeConstruction::reconstructFormattingElements() {
    if (formatting_.empty()) return;
    std::size_t i = formatting_.size() - 1;
    // Steps 2-3: nothing to do when the last entry is a marker or open.
    if (formatting_[i].isMarker() || onStack(formatting_[i].serial)) return;
    // Steps 4-6 (rewind): back to the entry after the last marker or open element.
    while (i > 0) {
        --i;
        if (formatting_[i].isMarker() || onStack(formatting_[i].serial)) {
            ++i;
            break;
        }
    }
    // Steps 7-10 (advance, create): a new element for each entry from there.
    for (; i < formatting_.size(); ++i) {
        FormattingEntry &entry = formatting_[i];
        OpenElement element = insertElement(entry.name, Namespace::HTML, entry.attributes);
        setEntryElement(entry, element);
    }
}

// "The adoption agency algorithm". Returns false when the caller must act as
// for "any other end tag".
bool TreeConstruction::adoptionAgency(Atom subject) {
    // Step 2.
    if (currentNode().is(subject) && formattingIndexOf(currentNode().serial) == formatting_.size()) {
        pop();
        return true;
    }
    // Steps 3-4: the outer loop, at most eight times.
    for (int outer = 0; outer < 8; ++outer) {
        // Step 4.3: the formatting element, after the last marker.
        std::size_t fi = kNone;
        for (std::size_t i = formatting_.size(); i-- > 0;) {
            if (formatting_[i].isMarker()) break;
            if (formatting_[i].name == subject) {
                fi = i;
                break;
            }
        }
        if (fi == kNone) return false;
        const std::uint32_t feSerial = formatting_[fi].serial;
        // Step 4.4.
        if (!onStack(feSerial)) {
            parseError("adoption-agency-1.2");
            removeFormattingEntry(fi);
            return true;
        }
        // Step 4.5.
        if (!hasSerialInScope(feSerial)) {
            parseError("adoption-agency-4.4");
            return true;
        }
        // Step 4.6.
        if (currentNode().serial != feSerial) parseError("adoption-agency-1.3");
        // Step 4.7: the furthest block.
        std::size_t feIndex = stackIndexOf(feSerial);
        std::size_t fbIndex = kNone;
        for (std::size_t j = feIndex + 1; j < stack_.size(); ++j)
            if (isSpecial(stack_[j])) {
                fbIndex = j;
                break;
            }
        // Step 4.8: no furthest block.
        if (fbIndex == kNone) {
            while (stack_.size() > feIndex) pop();
            removeFormattingEntry(fi);
            return true;
        }
        // Steps 4.9-4.12.
        const OpenElement commonAncestor = stack_[feIndex - 1];
        std::size_t bookmark = fi;
        const OpenElement furthestBlock = stack_[fbIndex];
        OpenElement lastNode = furthestBlock;
        std::size_t nodeIndex = fbIndex;
        // Step 4.13: the inner loop.
        for (int inner = 1;; ++inner) {
            // Step 4.13.2: the element above node (above where it was, if removed).
            --nodeIndex;
            OpenElement node = stack_[nodeIndex];
            // Step 4.13.3.
            if (node.serial == feSerial) break;
            std::size_t ni = formattingIndexOf(node.serial);
            // Step 4.13.4.
            if (inner > 3 && ni != formatting_.size()) {
                removeFormattingEntry(ni);
                if (ni < bookmark) --bookmark;
                ni = formatting_.size();
            }
            // Step 4.13.5.
            if (ni == formatting_.size()) {
                removeFromStack(nodeIndex);
                continue;
            }
            // Step 4.13.6: a new element for node's token, in both lists.
            FormattingEntry &entry = formatting_[ni];
            OpenElement created = createElement(nameOf(entry.name), entry.name, Namespace::HTML, entry.attributes);
            setEntryElement(entry, created);
            std::uint32_t below = stack_[nodeIndex].belowSameName, above = stack_[nodeIndex].aboveSameName;
            stackPositions_[node.serial] = 0;
            stackPositions_[created.serial] = static_cast<std::uint32_t>(nodeIndex + 1);
            stack_[nodeIndex] = created;
            linkSameName(stack_[nodeIndex], below, above);
            node = created;
            // Step 4.13.7.
            if (lastNode.serial == furthestBlock.serial) bookmark = ni + 1;
            // Step 4.13.8.
            sink_.appendChild(node.node, lastNode.node);
            // Step 4.13.9.
            lastNode = node;
        }
        // Step 4.14: last node into the common ancestor (foster parenting applies).
        Place place = appropriatePlace(&commonAncestor);
        if (place.before)
            sink_.insertBefore(place.before, lastNode.node);
        else
            sink_.appendChild(place.parent, lastNode.node);
        // Step 4.15: a new element for the formatting element's token.
        fi = formattingIndexOf(feSerial);
        OpenElement created = createElement(nameOf(formatting_[fi].name), formatting_[fi].name,
                                            Namespace::HTML, formatting_[fi].attributes);
        // Steps 4.16-4.17.
        sink_.reparentChildren(furthestBlock.node, created.node);
        sink_.appendChild(furthestBlock.node, created.node);
        // Step 4.18: the new element replaces the old one at the bookmark.
        FormattingEntry moved = std::move(formatting_[fi]);
        setEntryElement(moved, created);
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(fi));
        if (fi < bookmark) --bookmark;
        formatting_.insert(formatting_.begin() + static_cast<std::ptrdiff_t>(bookmark), std::move(moved));
        // Step 4.19: and goes on the stack just below the furthest block: the
        // entries between them move up one place, the rest stay.
        std::size_t from = stackIndexOf(feSerial), to = stackIndexOf(furthestBlock.serial);
        assert(from < to);
        std::uint32_t below = stack_[from].belowSameName, above = stack_[from].aboveSameName;
        unlinkSameName(stack_[from]);
        for (std::size_t j = from; j < to; ++j) {
            stack_[j] = stack_[j + 1];
            stackPositions_[stack_[j].serial] = static_cast<std::uint32_t>(j + 1);
        }
        stack_[to] = created;
        stackPositions_[feSerial] = 0;
        stackPositions_[created.serial] = static_cast<std::uint32_t>(to + 1);
        // Its place in the chain of its name: above the nearest such entry it
        // passed, else where the formatting element was.
        if (below == feSerial) below = 0;
        if (above == feSerial) above = 0;
        for (std::size_t j = to; j-- > from;)
            if (stack_[j].is(created.name)) {
                below = stack_[j].serial;
                above = stack_[j].aboveSameName;
                break;
            }
        linkSameName(stack_[to], below, above);
    }
    return true;
}

}  // namespace xmllib::html
