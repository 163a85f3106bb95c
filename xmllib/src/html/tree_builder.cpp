// Tree construction: the parser state, the stack of open elements, the list
// of active formatting elements, node insertion and the adoption agency
// algorithm. The insertion modes are in tree_modes.cpp, the rules for
// foreign content in tree_foreign.cpp.
#include "html/tree_builder.h"

#include <algorithm>
#include <cassert>

#include "html/tree_categories.h"

namespace xmllib::html {

namespace {

// Shared empty list for elements made without a source tag, so that callers which have no
// attributes can still pass a reference.
const mem::Vector<Attribute, mem::Kind::Html> kNoAttributes;

// topmostIndex() returns index + 1, or 0 for none, so subtracting 1 from "none" wraps around to
// exactly this value.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The most formatting elements the list keeps after its last marker.
constexpr std::size_t kFormattingLimit = 64;

// Folds only A-Z by adding 32 ('T' 84 becomes 't' 116) and ignores the locale, so "TEXT/HTML"
// matches "text/html" while bytes outside A-Z must be identical.
bool equalAsciiCaseInsensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::uint32_t signatureOf(Atom name, const mem::Vector<Attribute, mem::Kind::Html> &attributes) {
    std::uint32_t sum = static_cast<std::uint32_t>(name) * 2654435761u;
    for (const Attribute &a : attributes) sum += hashName(a.name) ^ (hashName(a.value) * 31u);
    return sum;
}

// The Noah's Ark comparison: same attributes, in any order.
bool sameAttributes(const mem::Vector<Attribute, mem::Kind::Html> &x,
                    const mem::Vector<Attribute, mem::Kind::Html> &y) {
    if (x.size() != y.size()) return false;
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

TreeBuilder::TreeBuilder(TreeSink &sink) : sink_(sink), document_(sink.document()) {
    stackCounts_.assign(kAtomCount, 0);
    topmostByName_.assign(kAtomCount, 0);
    foreignCounts_.assign(kAtomCount, 0);
    stackPositions_.push_back(0);  // serial 0 is "no element"
}

void TreeBuilder::setErrorHandler(ParseErrorHandler handler, void *context) {
    errorHandler_ = handler;
    errorContext_ = context;
}

void TreeBuilder::parseError(std::string_view code) {
    if (!errorHandler_) return;
    ParseError error{code, token_ ? token_->line : 1, token_ ? token_->column : 1};
    errorHandler_(errorContext_, error);
}

void TreeBuilder::setStateSwitch(StateSwitch stateSwitch, void *context) {
    stateSwitch_ = stateSwitch;
    stateSwitchContext_ = context;
}

void TreeBuilder::requestState(TokenizerState state) {
    if (stateSwitch_)
        stateSwitch_(stateSwitchContext_, state);
    else
        requestedState_ = state;
}

// Clears the request as it hands it out; otherwise the tokenizer, which asks after every token,
// would be switched again by the same start tag.
std::optional<TokenizerState> TreeBuilder::takeRequestedState() {
    std::optional<TokenizerState> state = requestedState_;
    requestedState_.reset();
    return state;
}

// ---------------------------------------------------------------------------
// Names

Atom TreeBuilder::internName(std::string_view name) {
    Atom atom = lookupAtom(name);
    if (atom != Atom::Count) return atom;
    std::uint32_t h = hashName(name);
    if (!nameSlots_.empty()) {
        std::size_t mask = nameSlots_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            std::uint32_t slot = nameSlots_[at];
            if (slot == 0) break;
            if (names_[slot - 1] == name) return static_cast<Atom>(kAtomCount + slot - 1);
        }
    }
    names_.emplace_back(name);
    // These tables are indexed by atom and must grow in step with names_, or the new atom would
    // index past their end.
    stackCounts_.push_back(0);
    topmostByName_.push_back(0);
    foreignCounts_.push_back(0);
    // Keeps the table at most half full, so a probe always reaches an empty slot and ends. The
    // first name allocates 64 slots, and the 33rd (66 > 64) doubles them to 128. The size stays a
    // power of two, as the masks need. A rebuild reinserts every name, including the one just
    // added, so only the other branch has to place it.
    if (names_.size() * 2 > nameSlots_.size()) {
        std::size_t size = nameSlots_.empty() ? 64 : nameSlots_.size() * 2;
        nameSlots_.assign(size, 0);
        for (std::uint32_t i = 0; i < names_.size(); ++i) {
            std::size_t at = hashName(names_[i]) & (size - 1);
            while (nameSlots_[at]) at = (at + 1) & (size - 1);
            nameSlots_[at] = i + 1;
        }
    } else {
        std::size_t mask = nameSlots_.size() - 1;
        std::size_t at = h & mask;
        while (nameSlots_[at]) at = (at + 1) & mask;
        nameSlots_[at] = static_cast<std::uint32_t>(names_.size());
    }
    return static_cast<Atom>(kAtomCount + names_.size() - 1);
}

std::string_view TreeBuilder::nameOf(Atom atom) const {
    auto index = static_cast<std::uint32_t>(atom);
    if (index < kAtomCount) return atomName(atom);
    return names_[index - kAtomCount];
}

// ---------------------------------------------------------------------------
// The stack of open elements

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
void TreeBuilder::linkSameName(OpenElement &element, std::uint32_t below, std::uint32_t above) {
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
void TreeBuilder::unlinkSameName(const OpenElement &element) {
    if (element.belowSameName) entryOf(element.belowSameName).aboveSameName = element.aboveSameName;
    if (element.aboveSameName)
        entryOf(element.aboveSameName).belowSameName = element.belowSameName;
    else
        topmostByName_[static_cast<std::uint32_t>(element.name)] = element.belowSameName;
}

std::size_t TreeBuilder::topmostIndex(Atom atom) const {
    std::uint32_t serial = topmostByName_[static_cast<std::uint32_t>(atom)];
    return serial ? stackPositions_[serial] : 0;
}

void TreeBuilder::push(const OpenElement &element) {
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

void TreeBuilder::removeFromStack(std::size_t index) {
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

void TreeBuilder::pop() {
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

void TreeBuilder::popUntil(Atom atom) {
    while (!stack_.empty()) {
        bool last = currentNode().is(atom);
        pop();
        if (last) return;
    }
}

void TreeBuilder::popUntilHeading() {
    while (!stack_.empty()) {
        bool last = currentNode().ns == Namespace::HTML && isHeading(currentNode().name);
        pop();
        if (last) return;
    }
}

void TreeBuilder::popUntilCell() {
    while (!stack_.empty()) {
        bool last = currentNode().is(Atom::td) || currentNode().is(Atom::th);
        pop();
        if (last) return;
    }
}

std::size_t TreeBuilder::stackIndexOf(std::uint32_t serial) const {
    if (!onStack(serial)) return stack_.size();
    return stackPositions_[serial] - 1;
}

std::size_t TreeBuilder::countOnStack(Atom atom) const {
    return stackCounts_[static_cast<std::uint32_t>(atom)];
}

const OpenElement &TreeBuilder::adjustedCurrentNode() const {
    if (fragment_ && stack_.size() == 1) return context_;
    return stack_.back();
}

bool TreeBuilder::adjustedCurrentNodeIsForeign() const {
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
bool TreeBuilder::hasInScope(Atom atom, Scope scope) const {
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

bool TreeBuilder::hasHeadingInScope() const {
    using enum Atom;
    std::size_t target = std::max({topmostIndex(h1), topmostIndex(h2), topmostIndex(h3), topmostIndex(h4),
                                   topmostIndex(h5), topmostIndex(h6)});
    if (target == 0) return false;
    std::size_t boundary = topmostMarked(ScopeBoundary);
    return target >= boundary;
}

// In the default scope: no element that ends it stands above the element.
bool TreeBuilder::hasSerialInScope(std::uint32_t serial) const {
    if (!onStack(serial)) return false;
    return topmostMarked(ScopeBoundary) <= stackPositions_[serial];
}

// "13.2.6.3 Closing elements that have implied end tags".
void TreeBuilder::generateImpliedEndTags(Atom except) {
    while (!stack_.empty()) {
        const OpenElement &e = currentNode();
        if (e.ns != Namespace::HTML || e.name == except || !hasImpliedEndTag(e.name)) return;
        pop();
    }
}

void TreeBuilder::generateImpliedEndTagsThoroughly() {
    while (!stack_.empty()) {
        const OpenElement &e = currentNode();
        if (e.ns != Namespace::HTML || !hasImpliedEndTagThoroughly(e.name)) return;
        pop();
    }
}

// "Close a p element".
void TreeBuilder::closePElement() {
    generateImpliedEndTags(Atom::p);
    if (!currentNode().is(Atom::p)) parseError("unexpected-open-element-before-p-end");
    popUntil(Atom::p);
}

// "Close the cell".
void TreeBuilder::closeCell() {
    generateImpliedEndTags();
    if (!currentNode().is(Atom::td) && !currentNode().is(Atom::th)) parseError("unexpected-open-element-in-cell");
    popUntilCell();
    clearFormattingToLastMarker();
    mode_ = InsertionMode::InRow;
}

// "Clear the stack back to a table context" (and its body and row kin).
void TreeBuilder::clearStackBackTo(bool (*isContext)(const OpenElement &)) {
    while (!stack_.empty() && !isContext(currentNode())) pop();
}

// "13.2.4.1 The insertion mode": reset the insertion mode appropriately.
void TreeBuilder::resetInsertionMode() {
    using enum Atom;
    for (std::size_t i = stack_.size(); i-- > 0;) {
        bool last = i == 0;
        const OpenElement &node = last && fragment_ ? context_ : stack_[i];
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
        if (last) {
            mode_ = InsertionMode::InBody;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Creating and inserting nodes

// "The appropriate place for inserting a node", with foster parenting.
TreeBuilder::Place TreeBuilder::appropriatePlace(const OpenElement *overrideTarget) {
    using enum Atom;
    const OpenElement &target = overrideTarget ? *overrideTarget : currentNode();
    Place place{target.node, nullptr};
    const OpenElement *parentElement = &target;
    if (fosterParenting_ && target.ns == Namespace::HTML &&
        (target.name == table || target.name == tbody || target.name == tfoot ||
         target.name == thead || target.name == tr)) {
        std::size_t lastTemplate = kNone, lastTable = kNone;
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (lastTemplate == kNone && stack_[i].is(template_)) lastTemplate = i;
            if (lastTable == kNone && stack_[i].is(table)) lastTable = i;
            if (lastTable != kNone && lastTemplate != kNone) break;
            if (lastTable != kNone && !hasTemplateOnStack()) break;
        }
        if (lastTemplate != kNone && (lastTable == kNone || lastTemplate > lastTable)) {
            parentElement = &stack_[lastTemplate];
            place = {parentElement->node, nullptr};
        } else if (lastTable == kNone) {
            parentElement = &stack_[0];
            place = {parentElement->node, nullptr};
        } else if (Handle tableParent = sink_.parent(stack_[lastTable].node)) {
            return {tableParent, stack_[lastTable].node};
        } else {
            parentElement = &stack_[lastTable - 1];
            place = {parentElement->node, nullptr};
        }
    }
    if (parentElement->is(template_)) place.parent = sink_.templateContents(parentElement->node);
    return place;
}

OpenElement TreeBuilder::createElement(std::string_view name, Atom atom, Namespace ns,
                                       const mem::Vector<Attribute, mem::Kind::Html> &attributes) {
    buildAttributes(attributes, ns);
    OpenElement element;
    element.node = sink_.createElement(name, ns, {sinkAttributes_.data(), sinkAttributes_.size()});
    element.name = atom;
    element.ns = ns;
    element.serial = nextSerial_++;
    stackPositions_.push_back(0);
    if (ns == Namespace::SVG) {
        element.htmlIntegrationPoint =
            atom == Atom::foreignobject || atom == Atom::desc || atom == Atom::title;
    } else if (ns == Namespace::MathML && atom == Atom::annotation_xml) {
        for (const Attribute &a : attributes)
            if (a.name == "encoding")
                element.htmlIntegrationPoint = equalAsciiCaseInsensitive(a.value, "text/html") ||
                                               equalAsciiCaseInsensitive(a.value, "application/xhtml+xml");
    }
    if (ns == Namespace::HTML && (atom == Atom::option || atom == Atom::select)) {
        std::string_view flag = atom == Atom::option ? "selected" : "multiple";
        for (const Attribute &a : attributes) element.selectednessAttribute = element.selectednessAttribute || a.name == flag;
    }
    if (atom == Atom::selectedcontent && ns == Namespace::HTML) {
        // The select's "enabled selectedcontent" is its first selectedcontent
        // descendant; the parser sees the select on the stack.
        // One inside an open option is not registered: copying the option
        // into its own descendant would never end.
        for (std::size_t i = stack_.size(); i-- > 0 && !stack_[i].is(Atom::option);)
            if (stack_[i].is(Atom::select)) {
                bool known = false;
                for (const SelectState &s : selects_) known = known || s.selectSerial == stack_[i].serial;
                if (!known)
                    selects_.push_back({stack_[i].serial, element.node, stack_[i].selectednessAttribute, false, false});
                break;
            }
    }
    return element;
}

OpenElement TreeBuilder::insertElement(Atom atom, Namespace ns,
                                       const mem::Vector<Attribute, mem::Kind::Html> &attributes) {
    // The place has to be worked out before push(), while the current node is still the intended
    // parent; afterwards the element would be chosen as its own parent.
    Place place = appropriatePlace();
    OpenElement element = createElement(nameOf(atom), atom, ns, attributes);
    if (place.before)
        sink_.insertBefore(place.before, element.node);
    else
        sink_.appendChild(place.parent, element.node);
    push(element);
    return element;
}

OpenElement TreeBuilder::insertHtmlElement() {
    return insertElement(tag_, Namespace::HTML, token_->attributes);
}

OpenElement TreeBuilder::insertHtmlElement(Atom atom) {
    return insertElement(atom, Namespace::HTML, kNoAttributes);
}

void TreeBuilder::insertCharacters(std::string_view text) {
    if (text.empty()) return;
    Place place = appropriatePlace();
    // A document node cannot have text children, so such text is dropped.
    if (place.parent == document_) return;
    if (place.before)
        sink_.insertTextBefore(place.before, text);
    else
        sink_.appendText(place.parent, text);
}

// An explicit parent bypasses appropriatePlace() and with it foster parenting and the template
// redirection.
void TreeBuilder::insertComment(Handle parent) {
    Handle comment = sink_.createComment(token_->data);
    if (parent) {
        sink_.appendChild(parent, comment);
        return;
    }
    Place place = appropriatePlace();
    if (place.before)
        sink_.insertBefore(place.before, comment);
    else
        sink_.appendChild(place.parent, comment);
}

// "The generic raw text element parsing algorithm" and "the generic RCDATA
// element parsing algorithm".
void TreeBuilder::genericRawText(TokenizerState state) {
    insertHtmlElement();
    requestState(state);
    // Must be saved before mode_ is overwritten, or the mode to return to after the raw text would
    // be lost.
    originalMode_ = mode_;
    mode_ = InsertionMode::Text;
}

// ---------------------------------------------------------------------------
// The list of active formatting elements

void TreeBuilder::pushMarker() { formatting_.emplace_back(); }

void TreeBuilder::removeFormattingEntry(std::size_t index) {
    const FormattingEntry &entry = formatting_[index];
    if (!entry.isMarker()) {
        auto it = signatureCounts_.find(entry.signature);
        if (it != signatureCounts_.end() && --it->second == 0) signatureCounts_.erase(it);
    }
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TreeBuilder::pushFormattingElement(const OpenElement &element) {
    const auto &attributes = token_->attributes;
    std::uint32_t signature = signatureOf(element.name, attributes);
    // The Noah's Ark clause: at most three equal entries after the last
    // marker. The list never holds more than three equal entries there, so
    // the walk back stops at the third; and it is skipped when the whole
    // list holds fewer than three entries of this signature.
    std::size_t count = 0, earliest = kNone;
    auto known = signatureCounts_.find(signature);
    std::size_t scan = known != signatureCounts_.end() && known->second >= 3 ? formatting_.size() : 0;
    for (std::size_t i = scan; i-- > 0;) {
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
    ++signatureCounts_[signature];
    FormattingEntry entry;
    entry.node = element.node;
    entry.name = element.name;
    entry.serial = element.serial;
    entry.signature = signature;
    entry.attributes = attributes;
    formatting_.push_back(std::move(entry));
}

void TreeBuilder::clearFormattingToLastMarker() {
    while (!formatting_.empty()) {
        bool marker = formatting_.back().isMarker();
        removeFormattingEntry(formatting_.size() - 1);
        if (marker) return;
    }
}

std::size_t TreeBuilder::formattingIndexOf(std::uint32_t serial) const {
    for (std::size_t i = formatting_.size(); i-- > 0;)
        if (!formatting_[i].isMarker() && formatting_[i].serial == serial) return i;
    return formatting_.size();
}

// "Reconstruct the active formatting elements, if any".
void TreeBuilder::reconstructFormattingElements() {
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
        entry.node = element.node;
        entry.serial = element.serial;
    }
}

// "The adoption agency algorithm". Returns false when the caller must act as
// for "any other end tag".
bool TreeBuilder::adoptionAgency(Atom subject) {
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
            entry.node = created.node;
            entry.serial = created.serial;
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
        moved.node = created.node;
        moved.serial = created.serial;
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

// "Any other end tag" in body: the walk down the stack stops at the first
// element of the token's name (close it) or the first special element
// (ignore the token), whichever is higher.
void TreeBuilder::anyOtherEndTag() {
    std::size_t match = topmostIndex(tag_);
    if (match == 0 || match < topmostMarked(Special)) {
        parseError("unexpected-end-tag");
        return;
    }
    generateImpliedEndTags(tag_);
    if (!currentNode().is(tag_)) parseError("end-tag-too-early");
    while (stack_.size() >= match) pop();
}

// "Maybe clone an option into selectedcontent", run when an option element
// leaves the stack of open elements.
void TreeBuilder::optionPopped(const OpenElement &option) {
    if (selects_.empty()) return;
    // The option's nearest ancestor select, as the parser sees it.
    std::uint32_t selectSerial = 0;
    for (std::size_t i = stack_.size(); i-- > 0;)
        if (stack_[i].is(Atom::select)) {
            selectSerial = stack_[i].serial;
            break;
        }
    for (SelectState &s : selects_) {
        if (s.selectSerial != selectSerial) continue;
        // The option's selectedness: the last option inserted with
        // "selected" wins, else the first option is selected.
        bool selected = option.selectednessAttribute || !s.cloned;
        // A select with "multiple" never gets a copy.
        if (s.multiple || !selected || (s.clonedSelected && !option.selectednessAttribute)) return;
        sink_.cloneChildrenInto(option.node, s.selectedContent);
        s.cloned = true;
        s.clonedSelected = s.clonedSelected || option.selectednessAttribute;
        return;
    }
}

// ---------------------------------------------------------------------------
// The fragment case and the token entry point

TokenizerState TreeBuilder::startFragment(std::string_view contextName, Namespace ns) {
    using enum Atom;
    fragment_ = true;
    context_.name = internName(contextName);
    context_.ns = ns;
    context_.serial = 0;
    if (ns == Namespace::SVG)
        context_.htmlIntegrationPoint = context_.name == foreignobject || context_.name == desc || context_.name == title;
    // insertElement() cannot be used here, because it asks for the current node and the stack is
    // still empty.
    OpenElement root = createElement("html", html, Namespace::HTML, kNoAttributes);
    sink_.appendChild(document_, root.node);
    push(root);
    fragmentRoot_ = root.node;
    // Both the template mode and the root have to be in place before resetInsertionMode() picks
    // the mode from them.
    if (context_.is(template_)) templateModes_.push_back(InsertionMode::InTemplate);
    resetInsertionMode();
    // Atoms ignore the namespace, so without this test an SVG title as context would start the
    // tokenizer in RCDATA like an HTML title.
    if (ns != Namespace::HTML) return TokenizerState::Data;
    switch (context_.name) {
    case title: case textarea: return TokenizerState::RCDATA;
    case style: case xmp: case iframe: case noembed: case noframes: return TokenizerState::RAWTEXT;
    case script: return TokenizerState::ScriptData;
    case noscript: return scripting_ ? TokenizerState::RAWTEXT : TokenizerState::Data;
    case plaintext: return TokenizerState::PLAINTEXT;
    default: return TokenizerState::Data;
    }
}

void TreeBuilder::processToken(Token &token) {
    token_ = &token;
    if (token.type == TokenType::Character) {
        chars_ = token.data;
        // A newline right after <pre>, <listing> or <textarea> is dropped.
        if (skipNewline_ && !chars_.empty() && chars_.front() == '\n') chars_.remove_prefix(1);
        skipNewline_ = false;
        if (chars_.empty()) return;
    } else {
        skipNewline_ = false;
        if (token.type == TokenType::StartTag || token.type == TokenType::EndTag)
            tag_ = internName(token.name);
        selfClosingAcknowledged_ = false;
    }
    while (!dispatch()) {
        if (token.type == TokenType::Character && chars_.empty()) break;
    }
    if (token.type == TokenType::StartTag && token.selfClosing && !selfClosingAcknowledged_)
        parseError("non-void-html-element-start-tag-with-trailing-solidus");
    if (token.type == TokenType::EndOfFile) stopped_ = true;
}

// "13.2.6 Tree construction": the tree construction dispatcher.
bool TreeBuilder::dispatch() {
    if (stack_.empty()) return processInMode(mode_);
    const OpenElement &node = adjustedCurrentNode();
    if (node.ns == Namespace::HTML) return processInMode(mode_);
    TokenType type = token_->type;
    // Inside a MathML text element such as <mi>, a <b> start tag and text follow the HTML rules,
    // while <mglyph>, <malignmark>, end tags and comments fall through to the foreign rules.
    if (isMathMLTextIntegrationPoint(node)) {
        if (type == TokenType::StartTag && tag_ != Atom::mglyph && tag_ != Atom::malignmark)
            return processInMode(mode_);
        if (type == TokenType::Character) return processInMode(mode_);
    }
    // An <svg> directly in annotation-xml takes the HTML rules even when the encoding attribute
    // did not make the element an integration point.
    if (node.ns == Namespace::MathML && node.name == Atom::annotation_xml && type == TokenType::StartTag &&
        tag_ == Atom::svg)
        return processInMode(mode_);
    if (node.htmlIntegrationPoint && (type == TokenType::StartTag || type == TokenType::Character))
        return processInMode(mode_);
    // The end of the file is handled by the insertion mode even with foreign elements still open.
    if (type == TokenType::EndOfFile) return processInMode(mode_);
    return inForeignContent();
}

bool TreeBuilder::processInMode(InsertionMode mode) {
    switch (mode) {
    case InsertionMode::Initial: return initial();
    case InsertionMode::BeforeHtml: return beforeHtml();
    case InsertionMode::BeforeHead: return beforeHead();
    case InsertionMode::InHead: return inHead();
    case InsertionMode::InHeadNoscript: return inHeadNoscript();
    case InsertionMode::AfterHead: return afterHead();
    case InsertionMode::InBody: return inBody();
    case InsertionMode::Text: return text();
    case InsertionMode::InTable: return inTable();
    case InsertionMode::InTableText: return inTableText();
    case InsertionMode::InCaption: return inCaption();
    case InsertionMode::InColumnGroup: return inColumnGroup();
    case InsertionMode::InTableBody: return inTableBody();
    case InsertionMode::InRow: return inRow();
    case InsertionMode::InCell: return inCell();
    case InsertionMode::InTemplate: return inTemplate();
    case InsertionMode::AfterBody: return afterBody();
    case InsertionMode::InFrameset: return inFrameset();
    case InsertionMode::AfterFrameset: return afterFrameset();
    case InsertionMode::AfterAfterBody: return afterAfterBody();
    case InsertionMode::AfterAfterFrameset: return afterAfterFrameset();
    }
    // Reached only for a value outside the enumeration; reporting the token as consumed keeps the
    // loop in processToken() from spinning.
    return true;
}

}  // namespace xmllib::html
