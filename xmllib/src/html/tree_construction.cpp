// Tree construction: the parser state, creating and inserting nodes, the
// fragment case and the dispatcher. The stack of open elements is in
// tree_stack.cpp, the list of active formatting elements and the adoption
// agency algorithm in tree_formatting.cpp, the insertion modes in
// tree_modes.cpp, the rules for foreign content in tree_foreign.cpp.
#include "html/tree_construction.h"

#include <algorithm>
#include <cassert>

#include "html/tree_categories.h"

namespace xmllib::html {

namespace {

const mem::Vector<Attribute, mem::Kind::Html> kNoAttributes;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

TreeConstruction::TreeConstruction(TreeSink &sink) : sink_(sink), document_(sink.document()) {
    stackCounts_.assign(kAtomCount, 0);
    topmostByName_.assign(kAtomCount, 0);
    foreignCounts_.assign(kAtomCount, 0);
    stackPositions_.push_back(0);  // serial 0 is "no element"
    listed_.push_back(0);
}

void TreeConstruction::setErrorHandler(ParseErrorHandler handler, void *context) {
    errorHandler_ = handler;
    errorContext_ = context;
}

void TreeConstruction::parseError(std::string_view code) {
    if (!errorHandler_) return;
    ParseError error{code, token_ ? token_->line : 1, token_ ? token_->column : 1};
    errorHandler_(errorContext_, error);
}

void TreeConstruction::requestState(TokenizerState state) { requestedState_ = state; }

std::optional<TokenizerState> TreeConstruction::takeRequestedState() {
    std::optional<TokenizerState> state = requestedState_;
    requestedState_.reset();
    return state;
}

// ---------------------------------------------------------------------------
// Names

Atom TreeConstruction::internName(std::string_view name) {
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
    stackCounts_.push_back(0);
    topmostByName_.push_back(0);
    foreignCounts_.push_back(0);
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

std::string_view TreeConstruction::nameOf(Atom atom) const {
    auto index = static_cast<std::uint32_t>(atom);
    if (index < kAtomCount) return atomName(atom);
    return names_[index - kAtomCount];
}

// ---------------------------------------------------------------------------
// Creating and inserting nodes

// "The appropriate place for inserting a node", with foster parenting.
TreeConstruction::Place TreeConstruction::appropriatePlace(const OpenElement *overrideTarget) {
    using enum Atom;
    const OpenElement &target = overrideTarget ? *overrideTarget : currentNode();
    Place place{target.node, nullptr};
    const OpenElement *parentElement = &target;
    if (fosterParenting_ && target.ns == Namespace::HTML &&
        (target.name == table || target.name == tbody || target.name == tfoot ||
         target.name == thead || target.name == tr)) {
        // The last template and the last table on the stack.
        std::size_t lastTemplate = topmostIndex(template_) - 1, lastTable = topmostIndex(table) - 1;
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

OpenElement TreeConstruction::createElement(std::string_view name, Atom atom, Namespace ns,
                                       const mem::Vector<Attribute, mem::Kind::Html> &attributes) {
    buildAttributes(attributes, ns);
    OpenElement element;
    element.node = sink_.createElement(name, ns, {sinkAttributes_.data(), sinkAttributes_.size()});
    element.name = atom;
    element.ns = ns;
    element.serial = nextSerial_++;
    stackPositions_.push_back(0);
    listed_.push_back(0);
    if (ns == Namespace::SVG) {
        element.htmlIntegrationPoint =
            atom == Atom::foreignobject || atom == Atom::desc || atom == Atom::title;
    } else if (ns == Namespace::MathML && atom == Atom::annotation_xml) {
        for (const Attribute &a : attributes)
            if (a.name == "encoding")
                element.htmlIntegrationPoint = ascii::equalsIgnoringCase(a.value, "text/html") ||
                                               ascii::equalsIgnoringCase(a.value, "application/xhtml+xml");
    }
    if (ns == Namespace::HTML && (atom == Atom::option || atom == Atom::select || atom == Atom::optgroup)) {
        std::string_view flag = atom == Atom::option ? "selected" : atom == Atom::select ? "multiple" : "disabled";
        for (const Attribute &a : attributes) {
            element.selectednessAttribute = element.selectednessAttribute || a.name == flag;
            if (atom == Atom::option && a.name == "disabled") element.disabledOption = true;
        }
    }
    return element;
}

OpenElement TreeConstruction::insertElement(Atom atom, Namespace ns,
                                       const mem::Vector<Attribute, mem::Kind::Html> &attributes) {
    Place place = appropriatePlace();
    OpenElement element = createElement(nameOf(atom), atom, ns, attributes);
    if (place.before)
        sink_.insertBefore(place.before, element.node);
    else
        sink_.appendChild(place.parent, element.node);
    // The insertion steps of the select-related elements, as the parser
    // sees them: the element's ancestors are the stack of open elements.
    if (ns == Namespace::HTML) {
        if (atom == Atom::option && !stack_.empty()) optionInserted(element, currentNode());
        else if (atom == Atom::selectedcontent) selectedContentInserted(element);
    }
    push(element);
    if (ns == Namespace::HTML && atom == Atom::select) selectInserted(element, attributes);
    return element;
}

OpenElement TreeConstruction::insertHtmlElement() {
    return insertElement(tag_, Namespace::HTML, token_->attributes);
}

OpenElement TreeConstruction::insertHtmlElement(Atom atom) {
    return insertElement(atom, Namespace::HTML, kNoAttributes);
}

void TreeConstruction::insertCharacters(std::string_view text) {
    if (text.empty()) return;
    Place place = appropriatePlace();
    if (place.parent == document_) return;
    if (place.before)
        sink_.insertTextBefore(place.before, text);
    else
        sink_.appendText(place.parent, text);
}

void TreeConstruction::insertComment(Handle parent) {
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
void TreeConstruction::genericRawText(TokenizerState state) {
    insertHtmlElement();
    requestState(state);
    originalMode_ = mode_;
    mode_ = InsertionMode::Text;
}

// ---------------------------------------------------------------------------
// select, option and selectedcontent

TreeConstruction::SelectState *TreeConstruction::selectState(std::uint32_t selectSerial) {
    for (std::size_t i = selects_.size(); i-- > 0;)
        if (selects_[i].selectSerial == selectSerial) return &selects_[i];
    return nullptr;
}

// "An option element's nearest ancestor select", for an option whose
// parent is the current node: the topmost select on the stack, unless a
// datalist or an option stands above it, or two optgroups do (an hr never
// stays on the stack). Found from the stack's bookkeeping, without a walk.
TreeConstruction::SelectState *TreeConstruction::nearestAncestorSelect() {
    std::size_t at = topmostIndex(Atom::select);
    if (at == 0 || topmostIndex(Atom::datalist) > at || topmostIndex(Atom::option) > at) return nullptr;
    if (topmostIndex(Atom::optgroup) > at) {
        std::uint32_t below = entryOf(topmostByName_[static_cast<std::uint32_t>(Atom::optgroup)]).belowSameName;
        if (below && stackPositions_[below] > at) return nullptr;
    }
    return selectState(stack_[at - 1].serial);
}

void TreeConstruction::selectInserted(const OpenElement &select,
                                 const mem::Vector<Attribute, mem::Kind::Html> &attributes) {
    // "Display size": the size attribute by the rules for parsing
    // non-negative integers; 1 (without multiple) when absent or invalid.
    bool sizeOne = true;
    for (const Attribute &a : attributes) {
        if (a.name != "size") continue;
        std::string_view v = a.value;
        std::size_t i = 0;
        while (i < v.size() && ascii::isWhitespace(v[i])) ++i;
        if (i < v.size() && v[i] == '+') ++i;
        std::size_t start = i;
        std::uint64_t value = 0;
        while (i < v.size() && ascii::isDigit(v[i]) && value < 1000000) value = value * 10 + (v[i++] - '0');
        if (i > start) sizeOne = value == 1;
        break;
    }
    selects_.push_back({select.serial, select.selectednessAttribute, sizeOne, false, nullptr, 0, nullptr});
}

// "The option HTML element insertion steps": the select's "selectedness
// setting algorithm". An option with "selected" is the last selected one
// in tree order, so it becomes the selected option; without, the first
// option that is not disabled is selected while no option is.
void TreeConstruction::optionInserted(const OpenElement &option, const OpenElement &parent) {
    SelectState *s = nearestAncestorSelect();
    if (!s || s->multiple) return;
    // "Disabled": its own attribute, or a parent optgroup's.
    bool disabled = option.disabledOption || (parent.is(Atom::optgroup) && parent.selectednessAttribute);
    if (option.selectednessAttribute || (s->selectedOption == 0 && s->displaySizeOne && !disabled)) {
        s->selectedOption = option.serial;
        s->selectedOptionNode = option.node;
    }
}

// "The selectedcontent element post-connection steps": it is disabled
// inside an option, another selectedcontent or two selects; the select's
// "enabled selectedcontent" is its first selectedcontent when that one is
// not disabled. The selected option (one before it) is copied in at once.
void TreeConstruction::selectedContentInserted(const OpenElement &selectedContent) {
    std::size_t at = topmostIndex(Atom::select);
    if (at == 0) return;
    SelectState *state = selectState(stack_[at - 1].serial);
    if (!state || state->sawSelectedContent) return;
    state->sawSelectedContent = true;
    bool disabled = countOnStack(Atom::select) > 1 || countOnStack(Atom::option) > 0 ||
                    countOnStack(Atom::selectedcontent) > 0;
    if (disabled || state->multiple) return;
    state->selectedContent = selectedContent.node;
    if (state->selectedOptionNode) sink_.cloneChildrenInto(state->selectedOptionNode, state->selectedContent);
}

// "Maybe clone an option into selectedcontent", run when an option element
// leaves the stack of open elements (the stack is then its ancestors).
void TreeConstruction::optionPopped(const OpenElement &option) {
    if (selects_.empty()) return;
    SelectState *s = nearestAncestorSelect();
    if (!s || !s->selectedContent || s->selectedOption != option.serial) return;
    sink_.cloneChildrenInto(option.node, s->selectedContent);
}

// ---------------------------------------------------------------------------
// The fragment case and the token entry point

TokenizerState TreeConstruction::startFragment(std::string_view contextName, Namespace ns) {
    using enum Atom;
    fragment_ = true;
    context_.name = internName(contextName);
    context_.ns = ns;
    context_.serial = 0;
    if (ns == Namespace::SVG)
        context_.htmlIntegrationPoint = context_.name == foreignobject || context_.name == desc || context_.name == title;
    OpenElement root = createElement("html", html, Namespace::HTML, kNoAttributes);
    sink_.appendChild(document_, root.node);
    push(root);
    fragmentRoot_ = root.node;
    if (context_.is(template_)) templateModes_.push_back(InsertionMode::InTemplate);
    resetInsertionMode();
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

void TreeConstruction::processToken(Token &token) {
    if (stopped_) return;  // nothing follows the end of the file
    token_ = &token;
    sink_.setSourcePosition(token.line, token.column);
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
    if (token.type == TokenType::EndOfFile && !stopped_) {
        // "The end": pop all the nodes off the stack of open elements (an
        // option popped here is still copied into its selectedcontent).
        stopped_ = true;
        while (!stack_.empty()) pop();
    }
}

// "13.2.6 Tree construction": the tree construction dispatcher.
bool TreeConstruction::dispatch() {
    if (stack_.empty()) return processInMode(mode_);
    const OpenElement &node = adjustedCurrentNode();
    if (node.ns == Namespace::HTML) return processInMode(mode_);
    TokenType type = token_->type;
    if (isMathMLTextIntegrationPoint(node)) {
        if (type == TokenType::StartTag && tag_ != Atom::mglyph && tag_ != Atom::malignmark)
            return processInMode(mode_);
        if (type == TokenType::Character) return processInMode(mode_);
    }
    if (node.ns == Namespace::MathML && node.name == Atom::annotation_xml && type == TokenType::StartTag &&
        tag_ == Atom::svg)
        return processInMode(mode_);
    if (node.htmlIntegrationPoint && (type == TokenType::StartTag || type == TokenType::Character))
        return processInMode(mode_);
    if (type == TokenType::EndOfFile) return processInMode(mode_);
    return inForeignContent();
}

bool TreeConstruction::processInMode(InsertionMode mode) {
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
    return true;
}

}  // namespace xmllib::html
