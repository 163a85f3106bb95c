// Tree construction ("13.2.6 Tree construction"): consumes the tokenizer's
// tokens and builds a document through a TreeSink. Scripting is disabled.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/memory.h"
#include "html/sink.h"
#include "html/token.h"
#include "html/tree_atoms.h"

namespace xmllib::html {

enum class InsertionMode : std::uint8_t {
    Initial,
    BeforeHtml,
    BeforeHead,
    InHead,
    InHeadNoscript,
    AfterHead,
    InBody,
    Text,
    InTable,
    InTableText,
    InCaption,
    InColumnGroup,
    InTableBody,
    InRow,
    InCell,
    InTemplate,
    AfterBody,
    InFrameset,
    AfterFrameset,
    AfterAfterBody,
    AfterAfterFrameset,
};

// An entry of the stack of open elements. `name` is the atom of the tag
// name as the token carried it (lower case, before SVG adjustment); `serial`
// identifies the element for the life of the parse.
struct OpenElement {
    Handle node = nullptr;
    Atom name = Atom::Count;
    Namespace ns = Namespace::HTML;
    bool htmlIntegrationPoint = false;
    // An option with a "selected" attribute, a select with "multiple", an
    // optgroup with "disabled".
    bool selectednessAttribute = false;
    bool disabledOption = false;  // an option with "disabled"
    std::uint32_t serial = 0;
    // On the stack, for HTML elements: the serials of the nearest element of
    // the same name below and above this one (0: none). Copies of an entry
    // kept elsewhere do not keep these up to date.
    std::uint32_t belowSameName = 0;
    std::uint32_t aboveSameName = 0;

    bool is(Atom atom) const { return ns == Namespace::HTML && name == atom; }
};

// An entry of the list of active formatting elements: a marker (node null)
// or an element with a copy of the token it was created for, which the
// adoption agency and reconstruction create again.
struct FormattingEntry {
    Handle node = nullptr;
    Atom name = Atom::Count;
    std::uint32_t serial = 0;
    std::uint32_t signature = 0;  // hash of name and attributes, for the Noah's Ark clause
    mem::Vector<Attribute, mem::Kind::Html> attributes;

    bool isMarker() const { return node == nullptr; }
};

using ParseErrorHandler = void (*)(void *context, const ParseError &error);

// One parse: build a TreeConstruction on a sink, hand it the tokenizer's tokens
// up to and including the end-of-file token, then drop it; the tree stays
// in the sink. The sink is not owned and must outlive tree construction. Every
// allocation is counted under mem::Kind::Html and released with it.
class TreeConstruction final : public TokenSink {
public:
    explicit TreeConstruction(TreeSink &sink);
    TreeConstruction(const TreeConstruction &) = delete;
    TreeConstruction &operator=(const TreeConstruction &) = delete;

    // Parse errors of tree construction go to `handler` (codes are ours, in
    // the tokenizer's style: "unexpected-start-tag"); none when null.
    void setErrorHandler(ParseErrorHandler handler, void *context);

    // The fragment case ("parsing HTML fragments"), called before the first
    // token: the context element is `contextName` (lower case) in `ns`; a
    // root html element is created in the sink's document and its children
    // become the fragment. Returns the state the tokenizer starts in.
    TokenizerState startFragment(std::string_view contextName, Namespace ns);
    // The root html element of the fragment case (null before startFragment).
    Handle fragmentRoot() const { return fragmentRoot_; }

    void processToken(Token &token) override;
    bool adjustedCurrentNodeIsForeign() const override;
    // "Switch the tokenizer to the RCDATA state" and the like: the state a
    // start tag asked for, handed out once; the tokenizer asks after every
    // token.
    std::optional<TokenizerState> takeRequestedState() override;

    // True once an end-of-file token has been processed ("stop parsing").
    bool stopped() const { return stopped_; }

private:
    enum class Scope : std::uint8_t { Default, ListItem, Button, Table };

    // The tree construction dispatcher and the insertion modes, in the
    // standard's order. Each returns true when the token is consumed, false
    // to reprocess it (or, for characters, the rest of the run in chars_)
    // in the then current insertion mode.
    bool dispatch();
    bool processInMode(InsertionMode mode);
    bool initial();
    bool beforeHtml();
    bool beforeHead();
    bool inHead();
    bool inHeadNoscript();
    bool afterHead();
    bool inBody();
    bool inBodyStartTag();
    bool inBodyEndTag();
    bool text();
    bool inTable();
    bool inTableText();
    bool inCaption();
    bool inColumnGroup();
    bool inTableBody();
    bool inRow();
    bool inCell();
    bool inTemplate();
    bool afterBody();
    bool inFrameset();
    bool afterFrameset();
    bool afterAfterBody();
    bool afterAfterFrameset();
    bool inForeignContent();

    // Characters in body: reconstruct, insert, and the frameset-ok flag.
    void bodyCharacters(std::string_view text);
    std::string_view takeLeadingWhitespace();
    void insertWhitespaceOnly();

    // "13.2.6.1 Creating and inserting nodes".
    struct Place {
        Handle parent;
        Handle before;  // null: append
    };
    Place appropriatePlace(const OpenElement *overrideTarget = nullptr);
    OpenElement createElement(std::string_view name, Atom atom, Namespace ns,
                              const mem::Vector<Attribute, mem::Kind::Html> &attributes);
    OpenElement insertElement(Atom atom, Namespace ns,
                              const mem::Vector<Attribute, mem::Kind::Html> &attributes);
    OpenElement insertHtmlElement();                // for the current start tag
    OpenElement insertHtmlElement(Atom atom);       // for a tag with no attributes
    void insertForeignElement(Namespace ns);        // for the current start tag
    void insertCharacters(std::string_view text);
    void insertComment(Handle parent = nullptr);    // null: the appropriate place
    void genericRawText(TokenizerState state);
    void requestState(TokenizerState state);
    void buildAttributes(const mem::Vector<Attribute, mem::Kind::Html> &attributes, Namespace ns);

    // The stack of open elements.
    OpenElement &currentNode() { return stack_.back(); }
    const OpenElement &adjustedCurrentNode() const;
    void push(const OpenElement &element);
    void pop();
    void popUntil(Atom atom);
    void popUntilHeading();
    void popUntilCell();
    void removeFromStack(std::size_t index);
    OpenElement &entryOf(std::uint32_t serial) { return stack_[stackPositions_[serial] - 1]; }
    std::size_t topmostIndex(Atom atom) const;  // index + 1 of the topmost such HTML element, 0: none
    void unlinkSameName(const OpenElement &element);
    void linkSameName(OpenElement &element, std::uint32_t below, std::uint32_t above);
    std::size_t stackIndexOf(std::uint32_t serial) const;  // stack_.size() when absent
    bool onStack(std::uint32_t serial) const { return serial < stackPositions_.size() && stackPositions_[serial]; }
    std::size_t countOnStack(Atom atom) const;
    bool hasInScope(Atom atom, Scope scope = Scope::Default) const;
    bool hasHeadingInScope() const;
    bool hasSerialInScope(std::uint32_t serial) const;
    bool hasTemplateOnStack() const { return countOnStack(Atom::template_) > 0; }
    void generateImpliedEndTags(Atom except = Atom::Count);
    void generateImpliedEndTagsThoroughly();
    void closePElement();
    void closeCell();
    void clearStackBackTo(bool (*isContext)(const OpenElement &));
    void resetInsertionMode();

    // The list of active formatting elements.
    void pushFormattingElement(const OpenElement &element);
    void pushMarker();
    void removeFormattingEntry(std::size_t index);
    void setEntryElement(FormattingEntry &entry, const OpenElement &element);
    void clearFormattingToLastMarker();
    std::size_t formattingIndexOf(std::uint32_t serial) const;  // list size when absent
    void reconstructFormattingElements();
    bool adoptionAgency(Atom subject);  // false: act as "any other end tag"
    void anyOtherEndTag();

    // The select element's option bookkeeping ("selectedness setting
    // algorithm", "maybe clone an option into selectedcontent").
    struct SelectState;
    SelectState *selectState(std::uint32_t selectSerial);
    SelectState *nearestAncestorSelect();
    void selectInserted(const OpenElement &select, const mem::Vector<Attribute, mem::Kind::Html> &attributes);
    void optionInserted(const OpenElement &option, const OpenElement &parent);
    void selectedContentInserted(const OpenElement &selectedContent);
    void optionPopped(const OpenElement &option);
    void parseError(std::string_view code);
    Atom internName(std::string_view name);
    std::string_view nameOf(Atom atom) const;

    TreeSink &sink_;
    Handle document_;
    ParseErrorHandler errorHandler_ = nullptr;
    void *errorContext_ = nullptr;

    InsertionMode mode_ = InsertionMode::Initial;
    InsertionMode originalMode_ = InsertionMode::Initial;
    mem::Vector<InsertionMode, mem::Kind::Html> templateModes_;
    mem::Vector<OpenElement, mem::Kind::Html> stack_;
    mem::Vector<FormattingEntry, mem::Kind::Html> formatting_;
    // Per atom, how many HTML elements of that name are on the stack: an
    // absent name answers scope questions without walking a deep stack.
    mem::Vector<std::uint32_t, mem::Kind::Html> stackCounts_;
    // Per atom, the serial of the topmost HTML element of that name on the
    // stack (0: none); with the entries' same-name links and the scope
    // boundaries this answers "has an element in scope" without a walk.
    mem::Vector<std::uint32_t, mem::Kind::Html> topmostByName_;
    // By serial: the element's index in the stack plus one, 0 when it is not
    // on the stack.
    mem::Vector<std::uint32_t, mem::Kind::Html> stackPositions_;
    // By serial: 1 while the element has an entry in the list of active
    // formatting elements, so "is in the list" needs no search.
    mem::Vector<std::uint8_t, mem::Kind::Html> listed_;
    // The serials, bottom first, of the elements on the stack of a kind the
    // algorithms search down to: those that end the default scope, the
    // special ones, and the special ones other than address, div and p
    // (where the <li>, <dd> and <dt> search stops). With the positions and
    // the same-name links, the topmost of each is found without a walk.
    enum Marked { ScopeBoundary, Special, ListStop, MarkedKinds };
    mem::Vector<std::uint32_t, mem::Kind::Html> marked_[MarkedKinds];
    std::size_t topmostMarked(Marked kind) const {  // index + 1, 0: none
        return marked_[kind].empty() ? 0 : stackPositions_[marked_[kind].back()];
    }
    // Per atom, how many foreign elements of that name are on the stack.
    mem::Vector<std::uint32_t, mem::Kind::Html> foreignCounts_;
    std::uint32_t nextSerial_ = 1;

    OpenElement head_;           // the head element pointer (node null: none)
    OpenElement form_;           // the form element pointer
    OpenElement context_;        // the fragment case's context element
    Handle fragmentRoot_ = nullptr;
    bool fragment_ = false;
    bool scripting_ = false;
    bool framesetOk_ = true;
    bool fosterParenting_ = false;
    bool skipNewline_ = false;
    bool stopped_ = false;
    QuirksMode quirks_ = QuirksMode::NoQuirks;
    std::optional<TokenizerState> requestedState_;

    // The token being processed; its tag atom; for characters, the part of
    // the run not yet consumed.
    Token *token_ = nullptr;
    Atom tag_ = Atom::Count;
    std::string_view chars_;
    bool selfClosingAcknowledged_ = false;

    Text pendingTableChars_;
    bool pendingTableCharsNonSpace_ = false;

    // Names outside the static atoms, interned for this parse.
    mem::Vector<Text, mem::Kind::Html> names_;
    mem::Vector<std::uint32_t, mem::Kind::Html> nameSlots_;  // open addressing, 0 = empty

    mem::Vector<SinkAttribute, mem::Kind::Html> sinkAttributes_;

    // The select elements on the stack: what the parser needs of their
    // options and their selectedcontent.
    struct SelectState {
        std::uint32_t selectSerial;
        bool multiple;
        bool displaySizeOne;       // "display size" 1: the first option is selected by default
        bool sawSelectedContent;   // its first selectedcontent descendant is in
        Handle selectedContent;    // its "enabled selectedcontent", or null
        std::uint32_t selectedOption;  // serial of the option whose selectedness is true, 0: none
        Handle selectedOptionNode;
    };
    mem::Vector<SelectState, mem::Kind::Html> selects_;
};

// "13.2.6.4.1 The initial insertion mode": the document's mode from a DOCTYPE.
QuirksMode quirksModeFromDoctype(const Token &doctype);

}  // namespace xmllib::html
